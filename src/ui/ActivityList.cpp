#include "ui/ActivityList.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <algorithm>
#include <utility>

#include "text/QtText.h"
#include "text/Spreadsheet.h"
#include "ui/MessageBox.h"
#include "ui/PlainText.h"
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
      return Text(shown, index.column());
    case Qt::ToolTipRole:
      // The room key and the card number are the front desk's texts, whatever they hold.
      return PlainToolTip(Text(shown, index.column()));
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
  // The captions stay right above their rows when the marker takes the top of the header.
  horizontalHeader()->setDefaultAlignment(Qt::AlignHCenter | Qt::AlignBottom);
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
    ShowMarker(false);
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
    ShowMarker(true);
  }
  changing_ = false;
}

// The marker takes a strip of its own at the top of the header, above the captions, so that it
// hides no row: the header grows by its height while it shows, and the rows move down once.
void TActivityView::ShowMarker(bool shown) {
  if (shown == !NewRowsMarker->isHidden()) return;
  NewRowsMarker->setVisible(shown);
  horizontalHeader()->setMinimumHeight(
      shown ? horizontalHeader()->sizeHint().height() + NewRowsMarker->sizeHint().height() : 0);
  updateGeometries();
  PlaceMarker();
}

void TActivityView::PlaceMarker() {
  if (NewRowsMarker->isHidden()) return;
  const QRect header = horizontalHeader()->geometry();
  NewRowsMarker->setGeometry(header.left(), header.top(), header.width(),
                             NewRowsMarker->sizeHint().height());
  NewRowsMarker->raise();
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
  // The height as QToolButton measures itself; the width tighter than a tool button's, so that
  // the bar's room goes to the texts: the raised frame's few pixels a side, the icon only when
  // there is one.
  constexpr int kSide = 4;
  QStyleOptionToolButton option;
  initStyleOption(&option);
  const QFontMetrics metrics = fontMetrics();
  const int beside = icon().isNull() ? 0 : iconSize().width() + 4;
  const QSize contents(beside + width, std::max(iconSize().height(), metrics.height()));
  return {contents.width() + 2 * kSide,
          style()->sizeFromContents(QStyle::CT_ToolButton, &option, contents, this).height()};
}

namespace {

// Where a path's file name begins, after its last folder separator; 0 for a name alone.
qsizetype NameStart(const QString& path) {
  return std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')) + 1;
}

// `text` shortened in the middle to `width` pixels, an ellipsis at least.
QString Elided(const QFontMetrics& metrics, const QString& text, int width) {
  const QString elided = metrics.elidedText(text, Qt::ElideMiddle, width);
  return elided.isEmpty() ? QStringLiteral(u"…") : elided;
}

}  // namespace

QSize TStatusPanel::sizeHint() const {
  return SizeAround(fontMetrics().horizontalAdvance(full_));
}

QSize TStatusPanel::minimumSizeHint() const {
  const QString after = state_.isEmpty() ? QString() : u' ' + state_;
  const QString narrowest = kept_ >= text_.size() ? full_ : text_.left(kept_) + u'…' + after;
  const QSize wanted = sizeHint();
  return {std::min(wanted.width(), SizeAround(fontMetrics().horizontalAdvance(narrowest)).width()),
          wanted.height()};
}

int TStatusPanel::NeededWidth() const {
  const int narrowest = minimumSizeHint().width();
  if (shortening_ != Shortening::FoldersFirst || kept_ >= text_.size()) return narrowest;
  const QFontMetrics metrics = fontMetrics();
  const QString rest = text_.mid(kept_);
  const qsizetype name = NameStart(rest);
  const QString folders = name > 0 ? QStringLiteral(u"…") + rest.at(name - 1) : QString();
  const QString after = state_.isEmpty() ? QString() : u' ' + state_;
  // Beyond a bound a name is shortened too, so that one long name cannot take the bar.
  const int needed =
      std::min(metrics.horizontalAdvance(text_.left(kept_) + folders + rest.mid(name) + after),
               metrics.horizontalAdvance(text_.left(kept_) + folders + after) +
                   metrics.horizontalAdvance(QString(32, u'x')));
  return std::clamp(SizeAround(needed).width(), narrowest, sizeHint().width());
}

void TStatusPanel::Show(const QString& text, const QString& reason, const QString& state,
                        qsizetype kept, Shortening shortening) {
  if (text == text_ && reason == reason_ && state == state_ && kept == kept_ &&
      shortening == shortening_)
    return;
  text_ = text;
  kept_ = kept;
  shortening_ = shortening;
  state_ = state;
  full_ = state.isEmpty() ? text : text + u' ' + state;
  reason_ = reason;
  setToolTip(PlainToolTip(reason.isEmpty() ? full_ : full_ + u'\n' + reason));
  setIcon(reason.isEmpty() ? QIcon() : style()->standardIcon(QStyle::SP_MessageBoxWarning));
  Elide();
  updateGeometry();
}

void TStatusPanel::resizeEvent(QResizeEvent* event) {
  QToolButton::resizeEvent(event);
  Elide();
}

void TStatusPanel::paintEvent(QPaintEvent* event) {
  QToolButton::paintEvent(event);
  // A thin line before every panel but the first keeps the texts apart in a tight row.
  if (x() <= 0) return;
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawLine(0, 3, 0, height() - 4);
}

QString TStatusPanel::Fitted(int room) const {
  const QFontMetrics metrics = fontMetrics();
  if (kept_ >= text_.size() || metrics.horizontalAdvance(full_) <= room) return full_;
  const QString after = state_.isEmpty() ? QString() : u' ' + state_;
  const QString caption = text_.left(kept_);
  const QString rest = text_.mid(kept_);
  const int forRest = room - metrics.horizontalAdvance(caption + after);
  if (shortening_ == Shortening::Middle) return caption + Elided(metrics, rest, forRest) + after;
  // The folders go first, from their middle, so that the name IT looks for stays whole.
  const qsizetype name = NameStart(rest);
  if (name > 0) {
    const QString file = rest.mid(name - 1);  // with its separator
    if (metrics.horizontalAdvance(caption + u'…' + file + after) <= room) {
      const int forFolders = room - metrics.horizontalAdvance(caption + file + after);
      return caption + Elided(metrics, rest.left(name - 1), forFolders) + file + after;
    }
  }
  return caption + Elided(metrics, rest.mid(name), forRest) + after;
}

// The text shortened to the panel's width as the bar laid it out, the caption and the state word
// kept whole (the panel's minimum width holds them). A "&" is shown, not taken for a mnemonic.
void TStatusPanel::Elide() {
  QString shown = Fitted(std::max(0, width() - SizeAround(0).width()));
  setText(shown.replace(u'&', QStringLiteral("&&")));
}

namespace {

// Raises every width toward its goal by equal parts of `room` while it lasts; returns what is
// left of it.
int Raise(std::vector<int>& widths, const std::vector<int>& goals, int room) {
  for (;;) {
    int below = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) below += widths[i] < goals[i] ? 1 : 0;
    if (below == 0 || room <= 0) return room;
    const int part = std::max(1, room / below);
    for (std::size_t i = 0; i < widths.size() && room > 0; ++i) {
      const int added = std::min({part, goals[i] - widths[i], room});
      if (added <= 0) continue;
      widths[i] += added;
      room -= added;
    }
  }
}

}  // namespace

TStatusPanelRow::TStatusPanelRow(QWidget* parent) : QLayout(parent) {
  setContentsMargins(0, 0, 0, 0);
  setSpacing(2);
}

TStatusPanelRow::~TStatusPanelRow() {
  for (QLayoutItem* item : items_) delete item;
}

void TStatusPanelRow::addItem(QLayoutItem* item) { items_.push_back(item); }

int TStatusPanelRow::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* TStatusPanelRow::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* TStatusPanelRow::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* const item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  return item;
}

std::vector<QLayoutItem*> TStatusPanelRow::Shown() const {
  std::vector<QLayoutItem*> shown;
  for (QLayoutItem* item : items_)
    if (!item->isEmpty()) shown.push_back(item);
  return shown;
}

int TStatusPanelRow::Gaps(std::size_t panels) const {
  return panels == 0 ? 0 : spacing() * static_cast<int>(panels - 1);
}

QSize TStatusPanelRow::Around(int widths, const std::vector<QLayoutItem*>& shown) const {
  int height = 0;
  for (const QLayoutItem* item : shown) height = std::max(height, item->sizeHint().height());
  const QMargins margins = contentsMargins();
  return {widths + Gaps(shown.size()) + margins.left() + margins.right(),
          height + margins.top() + margins.bottom()};
}

QSize TStatusPanelRow::sizeHint() const {
  const std::vector<QLayoutItem*> shown = Shown();
  int widths = 0;
  for (const QLayoutItem* item : shown) widths += item->sizeHint().width();
  return Around(widths, shown);
}

QSize TStatusPanelRow::minimumSize() const {
  const std::vector<QLayoutItem*> shown = Shown();
  int widths = 0;
  for (const QLayoutItem* item : shown) widths += item->minimumSize().width();
  return Around(widths, shown);
}

void TStatusPanelRow::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const std::vector<QLayoutItem*> shown = Shown();
  std::vector<int> widths, needed, widest;
  for (const QLayoutItem* item : shown) {
    const auto* panel = dynamic_cast<const TStatusPanel*>(item->widget());
    widths.push_back(item->minimumSize().width());
    widest.push_back(std::max(widths.back(), item->sizeHint().width()));
    needed.push_back(panel != nullptr ? std::clamp(panel->NeededWidth(), widths.back(), widest.back())
                                      : widths.back());
  }
  const QRect area = rect.marginsRemoved(contentsMargins());
  int room = area.width() - Gaps(shown.size());
  for (const int width : widths) room -= width;
  Raise(widths, widest, Raise(widths, needed, room));
  int x = area.left();
  for (std::size_t i = 0; i < shown.size(); ++i) {
    shown[i]->setGeometry(QRect(x, area.top(), widths[i], area.height()));
    x += widths[i] + spacing();
  }
}

}  // namespace vireo
