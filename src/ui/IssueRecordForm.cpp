/*
 * Shows card-issue records a page at a time and exports all records of a filter as CSV. RunQuery
 * turns the fields into a filter, and Display fills the table and keeps the cursor where the next
 * page starts, so the page buttons reuse stored cursors. The filter, its wording, the cursors and
 * the total describe one query and are replaced together. Each read runs a local event loop, so
 * code after it must allow for edited fields or a cancelled read. An export reruns the query, then
 * reads the same filter again from its first record.
 */
#include "ui/IssueRecordForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <string>
#include <utility>

#include "host/Host.h"
#include "recordstore/DoorlockRecordManager.h"
#include "text/DateTime.h"
#include "text/QtText.h"
#include "text/Spreadsheet.h"
#include "ui/FormSetup.h"
#include "ui/Images.h"
#include "ui/MessageBox.h"
#include "ui/RowCopy.h"

namespace vireo {
namespace {

// What the front desk does about a store that cannot be read: the texts say where to look.
QString StoreErrorText(const std::string& error) {
  // The store's error text is GBK, so it is decoded before it joins the Unicode message.
  return QStringLiteral(u"无法读取发卡记录：") + QStringFromGbk(error) +
         QStringLiteral(
             u"\n\n请检查记录库是否可用（Option.ini 的 [RecordStore] 设置：SQLite 的 "
             u"Client.db 文件在程序目录下且可读写，或 PostgreSQL 服务器在运行且能连接），"
             u"然后点“查询”再试。");
}

QString FileErrorText(const QString& path, const QString& error) {
  return QStringLiteral(u"无法写入文件“") + QDir::toNativeSeparators(path) +
         QStringLiteral(u"”：") + error +
         QStringLiteral(
             u"\n\n请选择一个有写权限的文件夹，或关闭正在使用这个文件的程序，"
             u"然后再点“导出CSV”。");
}

// Zero stands for no time and gives an empty cell and an empty CSV field instead of a formatted
// date.
QString TimeText(TDateTime value) {
  return value == 0 ? QString() : QString::fromStdString(FormatTimestamp(value));
}

// A record as the table shows it and the CSV file holds it, in the order of Captions().
QStringList Fields(const IssueCardRecord& r) {
  // The table takes its column count from Captions(), so a field added here needs a caption at the
  // same position, or it has no column and the CSV header no longer matches the rows.
  return {TimeText(r.OpratingTime),    QStringFromGbk(r.RoomNo),
          QStringFromGbk(r.GuestName), QStringFromGbk(r.RegisterId),
          QStringFromGbk(r.CardNo),    r.IsCopy ? QStringLiteral(u"是") : QStringLiteral(u"否"),
          TimeText(r.CheckInTime),     TimeText(r.CheckOutTime),
          TimeText(r.LastCheckInTime), QString::number(r.CardType)};
}

QDateTime ToQDateTime(TDateTime value) {
  const DateTimeParts p = DecodeDateTime(value);
  return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second, p.millisecond));
}

// The milliseconds come from the caller and replace the value's own, because the editors show
// whole seconds and each end of a range needs a different fraction.
TDateTime FromQDateTime(const QDateTime& value, int millisecond) {
  const QDate d = value.date();
  const QTime t = value.time();
  return EncodeDateTime(
      {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), millisecond});
}

QLabel* BuddyLabel(QWidget* parent, const QString& caption, QWidget* buddy) {
  auto* label = new QLabel(caption, parent);
  // QLabel handles the & shortcut of a buddy in plain text, so the format is fixed and not
  // detected from the caption.
  label->setTextFormat(Qt::PlainText);
  label->setBuddy(buddy);
  return label;
}

QLineEdit* FilterEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  edit->setClearButtonEnabled(true);
  return edit;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QLatin1String(name));
  // Buttons in a QDialog are auto-default unless told otherwise, and one with the focus would then
  // take Enter from the query button.
  button->setAutoDefault(false);
  return button;
}

QDateTimeEdit* TimeEdit(QWidget* parent, const char* name, const QDateTime& value) {
  auto* edit = new QDateTimeEdit(value, parent);
  edit->setObjectName(QLatin1String(name));
  edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  edit->setCalendarPopup(true);
  // Matches the unchecked TimeRangeCheck; its toggled signal enables the editors later.
  edit->setEnabled(false);
  return edit;
}

}  // namespace

QStringList IssueRecordForm::Captions() {
  return {QStringLiteral(u"操作时间"), QStringLiteral(u"房号"),     QStringLiteral(u"客人姓名"),
          QStringLiteral(u"登记号"),   QStringLiteral(u"卡号"),     QStringLiteral(u"复制卡"),
          QStringLiteral(u"入住时间"), QStringLiteral(u"离店时间"), QStringLiteral(u"卡起始时间"),
          QStringLiteral(u"卡类型")};
}

IssueRecordForm::IssueRecordForm(RecordReads& store, QWidget* owner,
                                 std::function<TDateTime()> clock)
    : QDialog(owner), store_(store), clock_(std::move(clock)) {
  // Comes before any read can start: Read hands the mailbox to the store's thread, and customEvent
  // locks it.
  OpenMailbox();
  setObjectName(QStringLiteral("IssueRecordForm"));
  setWindowTitle(QStringLiteral(u"发卡记录"));
  setWindowIcon(ProgramIcon());
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);

  RoomNoEdit = FilterEdit(this, "RoomNoEdit");
  GuestNameEdit = FilterEdit(this, "GuestNameEdit");
  RegisterIdEdit = FilterEdit(this, "RegisterIdEdit");
  CardNoEdit = FilterEdit(this, "CardNoEdit");
  RoomNoEdit->setToolTip(QStringLiteral(u"完整的房间键（楼号、楼层、房号连在一起），例如 0103305"));
  GuestNameEdit->setToolTip(QStringLiteral(u"姓名中的任意部分"));
  RegisterIdEdit->setToolTip(QStringLiteral(u"完整的登记号"));
  CardNoEdit->setToolTip(QStringLiteral(u"完整的卡号"));

  TimeRangeCheck = new QCheckBox(QStringLiteral(u"操作时间(&T)"), this);
  TimeRangeCheck->setObjectName(QStringLiteral("TimeRangeCheck"));
  // The clock is read once for both editors, so the range covers a single day even when the form
  // is built around midnight.
  const QDate today = ToQDateTime(clock_()).date();
  FromEdit = TimeEdit(this, "FromEdit", QDateTime(today, QTime(0, 0, 0)));
  ToEdit = TimeEdit(this, "ToEdit", QDateTime(today, QTime(23, 59, 59)));
  connect(TimeRangeCheck, &QCheckBox::toggled, FromEdit, &QWidget::setEnabled);
  connect(TimeRangeCheck, &QCheckBox::toggled, ToEdit, &QWidget::setEnabled);

  QueryBtn = Button(this, "QueryBtn", QStringLiteral(u"查询(&Q)"));
  QueryBtn->setDefault(true);  // Enter in a filter runs the query

  RecordGrid = new QTableWidget(0, static_cast<int>(Captions().size()), this);
  RecordGrid->setObjectName(QStringLiteral("RecordGrid"));
  RecordGrid->setHorizontalHeaderLabels(Captions());
  RecordGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  RecordGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  RecordGrid->setAlternatingRowColors(true);
  RecordGrid->setWordWrap(false);
  RecordGrid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  // A cell without an item yields an empty string, so the copied fields keep their column
  // positions.
  AddRowCopy(RecordGrid, [this](int row) {
    QStringList fields;
    for (int column = 0; column < RecordGrid->columnCount(); ++column) {
      const QTableWidgetItem* item = RecordGrid->item(row, column);
      fields << (item != nullptr ? item->text() : QString());
    }
    return fields;
  });

  PrevBtn = Button(this, "PrevBtn", QStringLiteral(u"上一页(&P)"));
  NextBtn = Button(this, "NextBtn", QStringLiteral(u"下一页(&N)"));
  ExportBtn = Button(this, "ExportBtn", QStringLiteral(u"导出CSV(&E)"));
  CancelBtn = Button(this, "CancelBtn", QStringLiteral(u"取消"));
  CancelBtn->setVisible(false);
  CloseBtn = Button(this, "CloseBtn", QStringLiteral(u"关闭(&C)"));
  PageLbl = new QLabel(this);
  PageLbl->setObjectName(QStringLiteral("PageLbl"));
  PageLbl->setTextFormat(Qt::PlainText);

  auto* filters = new QGridLayout;
  filters->addWidget(BuddyLabel(this, QStringLiteral(u"房号(&R)："), RoomNoEdit), 0, 0);
  filters->addWidget(RoomNoEdit, 0, 1);
  filters->addWidget(BuddyLabel(this, QStringLiteral(u"客人姓名(&G)："), GuestNameEdit), 0, 2);
  filters->addWidget(GuestNameEdit, 0, 3);
  filters->addWidget(BuddyLabel(this, QStringLiteral(u"登记号(&I)："), RegisterIdEdit), 0, 4);
  filters->addWidget(RegisterIdEdit, 0, 5);
  filters->addWidget(BuddyLabel(this, QStringLiteral(u"卡号(&K)："), CardNoEdit), 0, 6);
  filters->addWidget(CardNoEdit, 0, 7);
  auto* range = new QHBoxLayout;
  range->addWidget(TimeRangeCheck);
  range->addWidget(BuddyLabel(this, QStringLiteral(u"从"), FromEdit));
  range->addWidget(FromEdit);
  range->addWidget(BuddyLabel(this, QStringLiteral(u"到"), ToEdit));
  range->addWidget(ToEdit);
  range->addStretch(1);
  range->addWidget(QueryBtn);
  filters->addLayout(range, 1, 0, 1, 8);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(PageLbl, 1);
  bottom->addWidget(PrevBtn);
  bottom->addWidget(NextBtn);
  bottom->addSpacing(16);
  bottom->addWidget(ExportBtn);
  bottom->addWidget(CancelBtn);
  bottom->addWidget(CloseBtn);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filters);
  layout->addWidget(RecordGrid, 1);
  layout->addLayout(bottom);
  resize(1100, 600);

  SetTabOrder({RoomNoEdit, GuestNameEdit, RegisterIdEdit, CardNoEdit, TimeRangeCheck, FromEdit,
               ToEdit, QueryBtn, RecordGrid, PrevBtn, NextBtn, ExportBtn, CancelBtn, CloseBtn});
  RoomNoEdit->setFocus();
  // There is no page to move from yet; Display sets both buttons from the page it shows.
  PrevBtn->setEnabled(false);
  NextBtn->setEnabled(false);
  // 导出CSV stays enabled (but while a read runs): it runs the filter of the fields first, which
  // may find records where the last query found none or could not read.

  OnClick(QueryBtn, [this] { QueryBtnClick(); });
  OnClick(PrevBtn, [this] { PrevBtnClick(); });
  OnClick(NextBtn, [this] { NextBtnClick(); });
  OnClick(ExportBtn, [this] { ExportBtnClick(); });
  // BeginReading and EndReading go through all four entries without a null check, so the array
  // must be full before the first read. Another command that reads the store belongs here too,
  // with both arrays enlarged.
  readLocked_[0] = QueryBtn;
  readLocked_[1] = PrevBtn;
  readLocked_[2] = NextBtn;
  readLocked_[3] = ExportBtn;
  // CancelBtn stays out of readLocked_, so it can be pressed while a read's event loop runs.
  connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelRead(); });
  connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
  // A dialog closed while it reads wants no result any more.
  connect(this, &QDialog::finished, this, [this] { CancelRead(); });

  // The time is taken when the export asks for the file, to the second, so later exports suggest
  // new names. The title leaves out the number when the count failed or was cancelled.
  ChooseExportFile = [this] {
    const QString suggested = QDir::home().filePath(
        QStringLiteral(u"发卡记录-") +
        ToQDateTime(clock_()).toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".csv"));
    const QString title = total_ ? QStringLiteral(u"导出CSV：%1 条发卡记录").arg(*total_)
                                 : QStringLiteral(u"导出CSV");
    return QFileDialog::getSaveFileName(this, title, suggested,
                                        QStringLiteral(u"CSV 文件 (*.csv)"));
  };
}

IssueRecordForm::~IssueRecordForm() {
  // The receiver is cleared first, under the mailbox's lock, so the store's thread posts no
  // wake-up to a dialog being destroyed. A read still on its way holds the mailbox by shared
  // pointer and can deliver into it after the form is gone.
  CloseMailbox();
  CancelRead();
}

IssueCardFilter IssueRecordForm::FilterFromFields() const {
  IssueCardFilter filter;
  filter.RoomNo = GbkFromQString(TrimmedEntry(RoomNoEdit->text()));
  filter.GuestName = GbkFromQString(TrimmedEntry(GuestNameEdit->text()));
  filter.RegisterId = GbkFromQString(TrimmedEntry(RegisterIdEdit->text()));
  filter.CardNo = GbkFromQString(TrimmedEntry(CardNoEdit->text()));
  if (TimeRangeCheck->isChecked()) {
    filter.TimeRange = true;
    filter.From = FromQDateTime(FromEdit->dateTime(), 0);
    // The last millisecond keeps the whole final second in the range: 23:59:59 becomes
    // 23:59:59.999, so a record made at 23:59:59.400 still lies before the end.
    filter.To = FromQDateTime(ToEdit->dateTime(), 999);
  }
  return filter;
}

// Reads the same fields with the same trimming as FilterFromFields, so the wording agrees with the
// filter. A field holding just spaces adds nothing.
QString IssueRecordForm::FilterText() const {
  QStringList parts;
  const auto add = [&parts](const QString& caption, const QLineEdit* edit) {
    const QString value = TrimmedEntry(edit->text());
    if (!value.isEmpty()) parts << caption + value;
  };
  add(QStringLiteral(u"房号 "), RoomNoEdit);
  add(QStringLiteral(u"客人姓名含 "), GuestNameEdit);
  add(QStringLiteral(u"登记号 "), RegisterIdEdit);
  add(QStringLiteral(u"卡号 "), CardNoEdit);
  if (TimeRangeCheck->isChecked()) {
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    parts << QStringLiteral(u"操作时间 %1 至 %2")
                 .arg(FromEdit->dateTime().toString(format), ToEdit->dateTime().toString(format));
  }
  return parts.isEmpty() ? QStringLiteral(u"无（全部记录）") : parts.join(QStringLiteral(u"，"));
}

// The result can be ignored: Display has already reported a failure, and a cancelled read needs no
// message.
void IssueRecordForm::QueryBtnClick() { RunQuery(); }

bool IssueRecordForm::RunQuery() {
  // Filter and wording are both taken before the read, because the fields stay editable while its
  // event loop runs.
  const IssueCardFilter filter = FilterFromFields();
  const QString filterText = FilterText();
  // A query cancelled leaves the table, the pages and the filter they belong to as they were.
  bool shown = false;
  // Capturing locals by reference works because ReadPage returns after this callback has run or
  // the read was given up, and a read given up does not call it later.
  ReadPage(filter, std::nullopt, kPageSize, [&](PageRead page) {
    filter_ = filter;
    filterText_ = filterText;
    // The first page has no cursor, hence one empty entry. The old total goes before Display,
    // which would otherwise print it beside the new filter's rows.
    pageStarts_.assign(1, std::nullopt);
    total_.reset();
    shown = Display(0, page);
    // The page is on the screen while the count, which on a large table takes longer, is
    // read; without it (failed or cancelled) the label says no total.
    if (shown)
      ReadCount(filter, [this](RecordCount count) {
        // A failed count leaves the value empty and shows no message, since the page itself is
        // already readable.
        total_ = count.Value;
        UpdatePageText();
      });
  });
  return shown;
}

void IssueRecordForm::PrevBtnClick() {
  // page_ is unsigned, so going below 0 would wrap to a huge index.
  if (page_ > 0) ShowPage(page_ - 1);
}

void IssueRecordForm::NextBtnClick() {
  // more_ alone is not enough: a start for the next page is stored just when the store returned a
  // cursor with the page.
  if (more_ && page_ + 1 < pageStarts_.size()) ShowPage(page_ + 1);
}

// `index` must already have an entry in pageStarts_; both callers check that. page_ changes in
// Display on success, so a cancelled read leaves the current page in place.
bool IssueRecordForm::ShowPage(std::size_t index) {
  bool shown = false;
  ReadPage(filter_, pageStarts_[index], kPageSize,
           [&](PageRead page) { shown = Display(index, page); });
  return shown;
}

bool IssueRecordForm::Display(std::size_t index, const PageRead& read) {
  if (!read.Ok()) {
    // A failed read empties the table and shuts both page buttons, so no old rows stand under the
    // error; a new query starts again from the first page.
    RecordGrid->setRowCount(0);
    rowsShown_ = 0;
    more_ = false;
    PrevBtn->setEnabled(false);
    NextBtn->setEnabled(false);
    PageLbl->setText(QStringLiteral(u"读取失败"));
    ReportStoreError(read.Error);
    return false;
  }
  const IssueCardPage& page = *read.Value;
  page_ = index;
  // Starts after this page are dropped and the next one is taken from this read. Going back to
  // index 1 with starts {none, a, b, c} leaves {none, a}, then adds the new cursor, so page 2
  // follows the rows just shown.
  pageStarts_.resize(index + 1);
  if (page.Next) pageStarts_.push_back(page.Next);
  more_ = page.More;
  rowsShown_ = static_cast<int>(page.Rows.size());
  RecordGrid->setRowCount(rowsShown_);
  // Rows numbered across pages, so that the number says where in the list a row stands.
  QStringList numbers;
  for (int row = 0; row < rowsShown_; ++row) {
    // With 100 rows a page, the first row of index 2 is 2 * 100 + 0 + 1 = 201.
    numbers << QString::number(static_cast<std::int64_t>(page_) * kPageSize + row + 1);
  }
  RecordGrid->setVerticalHeaderLabels(numbers);
  for (int row = 0; row < rowsShown_; ++row) {
    const QStringList fields = Fields(page.Rows[static_cast<std::size_t>(row)]);
    for (int column = 0; column < fields.size(); ++column) {
      // The table owns the item and deletes the one it replaces, so refilling needs no cleanup.
      RecordGrid->setItem(row, column, new QTableWidgetItem(fields[column]));
    }
  }
  RecordGrid->resizeColumnsToContents();
  RecordGrid->scrollToTop();
  // Read calls EndReading, which restores the buttons and label from before the read, ahead of
  // this callback. These new states therefore last.
  PrevBtn->setEnabled(page_ > 0);
  NextBtn->setEnabled(more_);
  UpdatePageText();
  return true;
}

// Runs twice for a query: from Display while the total is unknown, and again when the count has
// come.
void IssueRecordForm::UpdatePageText() {
  const QString of = total_ ? QStringLiteral(u"，共 %1 条").arg(*total_) : QString();
  if (rowsShown_ == 0) {
    // An empty later page gets a blank label, because the filter did match records on the pages
    // before it.
    PageLbl->setText(page_ == 0 ? QStringLiteral(u"没有符合条件的记录") : QString());
    return;
  }
  // Index 2 with 37 rows gives first = 201 and last = 201 + 37 - 1 = 237, shown as page 3.
  const std::int64_t first = static_cast<std::int64_t>(page_) * kPageSize + 1;
  PageLbl->setText(QStringLiteral(u"第 %1 页（第 %2–%3 条）")
                       .arg(page_ + 1)
                       .arg(first)
                       .arg(first + rowsShown_ - 1) +
                   of);
}

void IssueRecordForm::ReportStoreError(const std::string& error) {
  ShowMessage(this, StoreErrorText(error), PromptCaption(), MessageIcon::Error);
}

void IssueRecordForm::ExportBtnClick() {
  // The file holds what the filter fields say now, never an earlier query's records: a filter
  // typed but not run is run first, and the table shows what goes into the file.
  if (!RunQuery()) return;
  // The query has just shown its first page, so no rows here means that the filter matches
  // nothing.
  if (rowsShown_ == 0) {
    ShowMessage(this,
                QStringLiteral(u"没有符合筛选条件的发卡记录，没有导出。\n筛选条件：") + filterText_,
                PromptCaption(), MessageIcon::Information);
    return;
  }
  // An unset function counts as a cancelled choice, like an empty name.
  const QString path = ChooseExportFile ? ChooseExportFile() : QString();
  if (path.isEmpty()) return;
  if (const auto rows = ExportCsv(path)) {
    // filterText_ is the wording of the query exported, whatever the fields say by now. Path and
    // filter go into one arg() call, so a "%3" inside the path is not taken for a placeholder.
    ShowMessage(this,
                QStringLiteral(u"已把 %1 条发卡记录导出到“%2”。\n筛选条件：%3")
                    .arg(*rows)
                    .arg(QDir::toNativeSeparators(path), filterText_),
                PromptCaption(), MessageIcon::Information);
  }
}

std::optional<std::int64_t> IssueRecordForm::ExportCsv(const QString& path) {
  RecordCount count;
  // Counting first gives the progress dialog its range and reports an unreachable store before the
  // file is opened.
  if (!ReadCount(filter_, [&count](RecordCount counted) { count = std::move(counted); }))
    return std::nullopt;  // cancelled
  const std::optional<std::int64_t> total = count.Value;
  if (!total) {
    ReportStoreError(count.Error);
    return std::nullopt;
  }
  // The file takes the name only when complete: a cancelled or failed export leaves whatever
  // was there before.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    ShowMessage(this, FileErrorText(path, file.errorString()), PromptCaption(), MessageIcon::Error);
    return std::nullopt;
  }
  // A short write counts as a failure, like an error.
  const auto write = [&file](const QByteArray& bytes) { return file.write(bytes) == bytes.size(); };
  bool written = write(QByteArray(kCsvByteOrderMark)) && write(CsvRow(Captions(), false));

  QProgressDialog progress(QStringLiteral(u"正在导出发卡记录…"), QStringLiteral(u"取消"), 0,
                           static_cast<int>(std::min<std::int64_t>(*total, INT_MAX)), this);
  progress.setWindowTitle(QStringLiteral(u"导出CSV"));
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(500);
  // With auto-close and auto-reset on, reaching the maximum would end the dialog too soon: if 2000
  // records were counted and three more were added before the first page was read, the second page
  // of 1000 reaches 2000 while a third is still to come.
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  // Its 取消 gives up the page being read as well.
  connect(&progress, &QProgressDialog::canceled, this, [this] { CancelRead(); });
  // No cursor means starting at the filter's first record, whatever page the table shows.
  std::optional<IssueCardCursor> after;
  std::int64_t rows = 0;
  // A failed write ends the loop as well and is reported after it, together with a failed commit.
  for (bool more = true; written && more;) {
    PageRead got;
    const bool read = ReadPage(filter_, after, ExportPageSize,
                               [&got](PageRead result) { got = std::move(result); });
    // A read given up returns false; wasCanceled() also catches a cancel that came when no read
    // was under way.
    if (!read || progress.wasCanceled()) {
      file.cancelWriting();
      return std::nullopt;
    }
    if (!got.Ok()) {
      file.cancelWriting();
      // Closed first, so that the progress dialog does not stand over the error box.
      progress.close();
      ReportStoreError(got.Error);
      return std::nullopt;
    }
    const IssueCardPage& page = *got.Value;
    for (const IssueCardRecord& record : page.Rows) {
      // Once one write fails, `written` stays false and the remaining rows are skipped.
      written = written && write(CsvRow(Fields(record)));
    }
    rows += static_cast<std::int64_t>(page.Rows.size());
    more = page.More;
    after = page.Next;
    progress.setValue(static_cast<int>(std::min<std::int64_t>(rows, progress.maximum())));
    // setValue() on a modal progress dialog processes events, so a cancel may have arrived inside
    // the call above.
    if (progress.wasCanceled()) {
      file.cancelWriting();
      return std::nullopt;
    }
  }
  // Closing also emits canceled, so wasCanceled() says nothing useful from here on; CancelRead
  // does nothing because no read is under way.
  progress.close();
  if (!written || !file.commit()) {
    // The reason is fetched before cancelWriting() can change the file's state.
    const QString reason = file.errorString();
    file.cancelWriting();
    ShowMessage(this, FileErrorText(path, reason), PromptCaption(), MessageIcon::Error);
    return std::nullopt;
  }
  // Counts the rows written, which can differ from the earlier count when records were added in
  // between.
  return rows;
}

void ShowIssueRecords(QWidget* owner) {
  // Without a record store there is nothing to read, and no dialog opens.
  if (DoorlockRecordManager == nullptr) return;
  IssueRecordForm form(*DoorlockRecordManager, owner);
  // Once the dialog shows, so that a store out of reach is reported over it.
  QTimer::singleShot(0, &form, [&form] { RunGuarded([&form] { form.QueryBtnClick(); }); });
  // The timer fires inside this loop, and the query's own loop runs nested in it. Closing the
  // dialog therefore has to cancel the read, as the finished handler does, before exec() can
  // return and `form` can be destroyed.
  form.exec();
}

}  // namespace vireo
