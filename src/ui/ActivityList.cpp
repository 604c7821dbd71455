#include "ui/ActivityList.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>
#include <algorithm>

#include "ui/MessageBox.h"
#include "ui/QtText.h"

namespace vireo {
namespace {

const QColor kFailedBackground(255, 224, 224);
const QColor kFailedText(160, 0, 0);

QString TakenText(std::chrono::microseconds taken) {
  return QString::number(static_cast<double>(taken.count()) / 1000.0, 'f', 1) +
         QStringLiteral(" ms");
}

}  // namespace

TActivityModel::TActivityModel(QObject* parent)
    : QAbstractTableModel(parent),
      ring_(kCapacity),
      failedIcon_(QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical)) {}

void TActivityModel::Append(std::vector<ActivityRow>& rows) {
  if (rows.empty()) return;
  // Of a batch larger than the list only its newest rows would stay.
  const auto first =
      rows.size() > static_cast<std::size_t>(kCapacity) ? rows.end() - kCapacity : rows.begin();
  const int adding = static_cast<int>(rows.end() - first);
  const int dropping = std::max(0, count_ + adding - kCapacity);
  if (dropping > 0) {
    beginRemoveRows(QModelIndex(), count_ - dropping, count_ - 1);
    count_ -= dropping;
    endRemoveRows();
  }
  beginInsertRows(QModelIndex(), 0, adding - 1);
  for (auto row = first; row != rows.end(); ++row) {
    ring_[next_] = std::move(*row);
    next_ = (next_ + 1) % ring_.size();
  }
  count_ += adding;
  endInsertRows();
}

const ActivityRow& TActivityModel::At(int row) const {
  // Row 0 is the one put in last.
  const std::size_t size = ring_.size();
  return ring_[(next_ + size - 1 - static_cast<std::size_t>(row)) % size];
}

QString TActivityModel::Text(const ActivityRow& row, int column) {
  switch (column) {
    case TimeColumn:
      return QDateTime::fromMSecsSinceEpoch(
                 std::chrono::duration_cast<std::chrono::milliseconds>(row.time.time_since_epoch())
                     .count())
          .toString(QStringLiteral("HH:mm:ss"));
    case ClientColumn:
      return QString::fromStdString(row.client);
    case OperationColumn:
      return QStringFromGbk(ActivityOperationText(row.operation));
    case ResultColumn:
      return QStringFromGbk(ActivityResultText(row.result));
    case SubjectColumn:
      return QStringFromGbk(row.subject);
    case TakenColumn:
      return TakenText(row.taken);
    default:
      return {};
  }
}

int TActivityModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count_;
}

int TActivityModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant TActivityModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count_) return {};
  const ActivityRow& shown = At(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return Text(shown, index.column());
    case Qt::DecorationRole:
      if (shown.Failed() && index.column() == ResultColumn) return failedIcon_;
      return {};
    case Qt::BackgroundRole:
      if (shown.Failed()) return kFailedBackground;
      return {};
    case Qt::ForegroundRole:
      if (shown.Failed()) return kFailedText;
      return {};
    default:
      return {};
  }
}

QVariant TActivityModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char16_t* const kHeaders[ColumnCount] = {u"时间", u"客户端",    u"操作",
                                                        u"结果", u"房号/卡号", u"用时"};
  return QString::fromUtf16(kHeaders[section]);
}

QString TActivityModel::RowText(int row) const {
  const ActivityRow& shown = At(row);
  QStringList texts;
  for (int column = 0; column < ColumnCount; ++column) texts << Text(shown, column);
  return texts.join(u'\t');
}

bool TActivityModel::RowFailed(int row) const { return At(row).Failed(); }

TActivityView::TActivityView(QWidget* parent) : QTableView(parent) {
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setWordWrap(false);
  verticalHeader()->hide();
  // Fixed row heights and column widths: nothing is measured when rows arrive.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  horizontalHeader()->setStretchLastSection(true);
  horizontalHeader()->setHighlightSections(false);
  auto* copy = new QAction(QStringLiteral(u"复制(&C)"), this);
  copy->setShortcut(QKeySequence::Copy);
  copy->setShortcutContext(Qt::WidgetShortcut);
  connect(copy, &QAction::triggered, this, [this] { CopySelection(); });
  addAction(copy);
  setContextMenuPolicy(Qt::ActionsContextMenu);
}

void TActivityView::CopySelection() const {
  const auto* activity = dynamic_cast<const TActivityModel*>(model());
  if (activity == nullptr || selectionModel() == nullptr) return;
  QModelIndexList rows = selectionModel()->selectedRows();
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList lines;
  for (const QModelIndex& row : rows) lines << activity->RowText(row.row());
  if (!lines.isEmpty()) QApplication::clipboard()->setText(lines.join(u'\n') + u'\n');
}

void TActivityView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    CopySelection();
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

TStatusPanel::TStatusPanel(const QString& name, QWidget* parent) : QToolButton(parent) {
  setObjectName(name);
  setAutoRaise(true);
  setFocusPolicy(Qt::StrongFocus);
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setIconSize(QSize(16, 16));
  // A tool button's width is fixed by default; a panel may shrink (minimumSizeHint).
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  connect(this, &QToolButton::clicked, this, [this] {
    if (Problem()) ShowMessage(window(), reason_, PromptCaption(), MessageIcon::Error);
  });
}

QSize TStatusPanel::minimumSizeHint() const {
  constexpr int kNarrowest = 48;
  const QSize wanted = sizeHint();
  return {std::min(wanted.width(), kNarrowest), wanted.height()};
}

void TStatusPanel::Show(const QString& text, const QString& reason) {
  if (text == text_ && reason == reason_) return;
  text_ = text;
  reason_ = reason;
  constexpr int kWidestText = 380;
  setText(fontMetrics().elidedText(text, Qt::ElideMiddle, kWidestText));
  setToolTip(reason.isEmpty() ? text : text + u'\n' + reason);
  setIcon(reason.isEmpty() ? QIcon() : style()->standardIcon(QStyle::SP_MessageBoxWarning));
}

}  // namespace vireo
