#include "ui/RowCopy.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QKeySequence>
#include <algorithm>
#include <utility>

#include "text/Spreadsheet.h"

namespace vireo {

QString SelectedRowsText(const QAbstractItemView& view,
                         const std::function<QStringList(int)>& fields) {
  if (view.selectionModel() == nullptr) return {};
  QModelIndexList rows = view.selectionModel()->selectedRows();
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QString text;
  for (const QModelIndex& row : rows) text += PastedRow(fields(row.row())) + u'\n';
  return text;
}

namespace {

// Ctrl+C pressed in a view copies the rows whatever the view itself would copy (its current
// cell only).
class RowCopyKey : public QObject {
 public:
  RowCopyKey(QAbstractItemView* view, std::function<void()> copy)
      : QObject(view), copy_(std::move(copy)) {
    view->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
      if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        event->accept();
        if (event->type() == QEvent::KeyPress) copy_();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> copy_;
};

}  // namespace

void AddRowCopy(QAbstractItemView* view, std::function<QStringList(int row)> fields) {
  const auto copy = [view, fields = std::move(fields)] {
    const QString text = SelectedRowsText(*view, fields);
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
  };
  auto* action = new QAction(QStringLiteral(u"复制(&C)"), view);
  action->setShortcut(QKeySequence::Copy);
  action->setShortcutContext(Qt::WidgetShortcut);
  QObject::connect(action, &QAction::triggered, view, copy);
  view->addAction(action);
  view->setContextMenuPolicy(Qt::ActionsContextMenu);
  new RowCopyKey(view, copy);
}

}  // namespace vireo
