#include "ui/ActivityList.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <utility>

#include "text/QtText.h"
#include "text/Spreadsheet.h"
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

ActivityTableModel::ActivityTableModel(QObject* parent)
    : QAbstractTableModel(parent),
      ring_(kCapacity),
      failedIcon_(QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical)) {}

void ActivityTableModel::Append(std::vector<ActivityRow>& rows) {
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

const ActivityRow& ActivityTableModel::At(int row) const {
  // Row 0 is the one put in last.
  const std::size_t size = ring_.size();
  return ring_[(next_ + size - 1 - static_cast<std::size_t>(row)) % size];
}

QString ActivityTableModel::Text(const ActivityRow& row, int column) {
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

int ActivityTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count_;
}

int ActivityTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant ActivityTableModel::data(const QModelIndex& index, int role) const {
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

QVariant ActivityTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char16_t* const kHeaders[ColumnCount] = {u"时间", u"客户端",    u"操作",
                                                        u"结果", u"房号/卡号", u"用时"};
  return QString::fromUtf16(kHeaders[section]);
}

QStringList ActivityTableModel::RowFields(int row) const {
  const ActivityRow& shown = At(row);
  QStringList texts;
  for (int column = 0; column < ColumnCount; ++column) texts << Text(shown, column);
  return texts;
}

QString ActivityTableModel::RowText(int row) const { return PastedRow(RowFields(row)); }

ActivityView::ActivityView(QWidget* parent) : QTableView(parent) {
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
    const auto* activity = dynamic_cast<const ActivityTableModel*>(model());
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

void ActivityView::setModel(QAbstractItemModel* model) {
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

bool ActivityView::AtNewest() const {
  return verticalScrollBar()->value() == verticalScrollBar()->minimum();
}

void ActivityView::BeforeRowsChange() {
  if (changing_) return;
  changing_ = true;
  atNewest_ = AtNewest();
  top_ = verticalScrollBar()->value();
}

void ActivityView::AfterRowsInserted(int count) {
  if (!changing_) BeforeRowsChange();
  updateGeometries();
  if (atNewest_) {
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
  } else {
    const int step =
        verticalScrollMode() == ScrollPerItem ? 1 : verticalHeader()->defaultSectionSize();
    verticalScrollBar()->setValue(top_ + count * step);
    unseen_ = std::min(unseen_ + count, ActivityTableModel::kCapacity);
    NewRowsMarker->setText(QStringLiteral(u"%1 条新记录").arg(unseen_));
    ShowMarker(true);
  }
  changing_ = false;
}

// The marker takes a strip of its own at the top of the header, above the captions, so that it
// hides no row: the header grows by its height while it shows, and the rows move down once.
void ActivityView::ShowMarker(bool shown) {
  if (shown == !NewRowsMarker->isHidden()) return;
  NewRowsMarker->setVisible(shown);
  horizontalHeader()->setMinimumHeight(
      shown ? horizontalHeader()->sizeHint().height() + NewRowsMarker->sizeHint().height() : 0);
  updateGeometries();
  PlaceMarker();
}

void ActivityView::PlaceMarker() {
  if (NewRowsMarker->isHidden()) return;
  const QRect header = horizontalHeader()->geometry();
  NewRowsMarker->setGeometry(header.left(), header.top(), header.width(),
                             NewRowsMarker->sizeHint().height());
  NewRowsMarker->raise();
}

void ActivityView::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  PlaceMarker();
}

}  // namespace vireo
