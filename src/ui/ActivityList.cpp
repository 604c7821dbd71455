#include "ui/ActivityList.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <algorithm>
#include <utility>

#include "text/QtText.h"
#include "text/Spreadsheet.h"
#include "ui/MessageBox.h"
#include "ui/RowCopy.h"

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
      return QString::fromUtf8(row.operation.Name());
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

QStringList TActivityModel::RowFields(int row) const {
  const ActivityRow& shown = At(row);
  QStringList texts;
  for (int column = 0; column < ColumnCount; ++column) texts << Text(shown, column);
  return texts;
}

QString TActivityModel::RowText(int row) const { return PastedRow(RowFields(row)); }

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
  AddRowCopy(this, [this](int row) {
    const auto* activity = dynamic_cast<const TActivityModel*>(model());
    return activity != nullptr ? activity->RowFields(row) : QStringList();
  });

  NewRowsMarker = new QToolButton(this);
  NewRowsMarker->setObjectName(QStringLiteral("NewRowsMarker"));
  NewRowsMarker->setArrowType(Qt::UpArrow);
  NewRowsMarker->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  NewRowsMarker->setToolTip(QStringLiteral(u"回到最新的记录"));
  NewRowsMarker->setCursor(Qt::PointingHandCursor);
  NewRowsMarker->hide();
  connect(NewRowsMarker, &QToolButton::clicked, this, [this] { scrollToTop(); });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    if (changing_ || !AtNewest()) return;
    unseen_ = 0;
    NewRowsMarker->hide();
  });
}

void TActivityView::setModel(QAbstractItemModel* model) {
  // Before the view's own handlers and its selection model's: a removed current row makes the
  // view scroll to the row that becomes current, so the position is taken first and put back
  // once the rows are in.
  if (model != nullptr) {
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { BeforeRowsChange(); });
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this] { BeforeRowsChange(); });
  }
  QTableView::setModel(model);
  if (model == nullptr) return;
  connect(model, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { AfterRowsInserted(last - first + 1); });
}

bool TActivityView::AtNewest() const {
  return verticalScrollBar()->value() == verticalScrollBar()->minimum();
}

void TActivityView::BeforeRowsChange() {
  if (changing_) return;
  changing_ = true;
  atNewest_ = AtNewest();
  top_ = verticalScrollBar()->value();
}

void TActivityView::AfterRowsInserted(int count) {
  if (!changing_) BeforeRowsChange();
  updateGeometries();
  if (atNewest_) {
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
  } else {
    const int step =
        verticalScrollMode() == ScrollPerItem ? 1 : verticalHeader()->defaultSectionSize();
    verticalScrollBar()->setValue(top_ + count * step);
    unseen_ = std::min(unseen_ + count, TActivityModel::kCapacity);
    NewRowsMarker->setText(QStringLiteral(u"%1 条新记录").arg(unseen_));
    NewRowsMarker->show();
    NewRowsMarker->raise();
    PlaceMarker();
  }
  changing_ = false;
}

void TActivityView::PlaceMarker() {
  NewRowsMarker->adjustSize();
  const QRect area = viewport()->geometry();
  NewRowsMarker->move(area.center().x() - NewRowsMarker->width() / 2, area.top() + 4);
}

void TActivityView::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  PlaceMarker();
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
    ShowMessage(window(), BoxText(), PromptCaption(),
                Problem() ? MessageIcon::Error : MessageIcon::Information);
  });
}

QString TStatusPanel::BoxText() const {
  return reason_.isEmpty() ? full_ : full_ + QStringLiteral("\n\n") + reason_;
}

QSize TStatusPanel::SizeAround(int width) const {
  // As QToolButton measures itself beside its icon.
  QStyleOptionToolButton option;
  initStyleOption(&option);
  const QFontMetrics metrics = fontMetrics();
  const QSize contents(iconSize().width() + 4 + width + 2 * metrics.horizontalAdvance(u' '),
                       std::max(iconSize().height(), metrics.height()));
  return style()->sizeFromContents(QStyle::CT_ToolButton, &option, contents, this);
}

QSize TStatusPanel::sizeHint() const {
  constexpr int kWidestText = 380;
  return SizeAround(std::min(fontMetrics().horizontalAdvance(full_), kWidestText));
}

QSize TStatusPanel::minimumSizeHint() const {
  const QString after = state_.isEmpty() ? QString() : u' ' + state_;
  const QString narrowest = kept_ >= text_.size() ? full_ : text_.left(kept_) + u'…' + after;
  const QSize wanted = sizeHint();
  return {std::min(wanted.width(), SizeAround(fontMetrics().horizontalAdvance(narrowest)).width()),
          wanted.height()};
}

void TStatusPanel::Show(const QString& text, const QString& reason, const QString& state,
                        qsizetype kept) {
  if (text == text_ && reason == reason_ && state == state_ && kept == kept_) return;
  text_ = text;
  kept_ = kept;
  state_ = state;
  full_ = state.isEmpty() ? text : text + u' ' + state;
  reason_ = reason;
  setToolTip(reason.isEmpty() ? full_ : full_ + u'\n' + reason);
  setIcon(reason.isEmpty() ? QIcon() : style()->standardIcon(QStyle::SP_MessageBoxWarning));
  Elide();
  updateGeometry();
}

void TStatusPanel::resizeEvent(QResizeEvent* event) {
  QToolButton::resizeEvent(event);
  Elide();
}

// The text shortened to the panel's width as the bar laid it out, the caption and the state word
// kept whole (the panel's minimum width holds them).
void TStatusPanel::Elide() {
  const QFontMetrics metrics = fontMetrics();
  const int room = std::max(0, width() - SizeAround(0).width());
  const int limit = std::min(room, sizeHint().width() - SizeAround(0).width());
  if (kept_ >= text_.size() || metrics.horizontalAdvance(full_) <= limit) {
    setText(full_);
    return;
  }
  const QString after = state_.isEmpty() ? QString() : u' ' + state_;
  const QString caption = text_.left(kept_);
  const int forRest =
      std::max(limit - metrics.horizontalAdvance(caption + after), metrics.horizontalAdvance(u'…'));
  setText(caption + metrics.elidedText(text_.mid(kept_), Qt::ElideMiddle, forRest) + after);
}

}  // namespace vireo
