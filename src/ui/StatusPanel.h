#pragma once

// The panels of the main window's status bar and the row that shares the bar's width among them.
// Main thread only.

#include <QLayout>
#include <QSize>
#include <QString>
#include <QToolButton>
#include <cstddef>
#include <vector>

namespace vireo {

// A panel of the status bar: a flat button with a text and, after it, a state word (正常, 出错,
// 未加载...). A text wider than the panel is shortened, never its caption nor the state word, so
// that what the panel is about and its state stay readable however narrow the window; the tool
// tip holds the whole text. A file's path gives up its folders first and keeps the file's name.
// The texts show as they are: a "&" is no mnemonic, markup in the tool tip is no markup. A panel
// that shows a problem carries a warning icon. A click (or Space while it has the focus) shows
// the whole text in a message box, with the reason of a problem after it.
class StatusPanel : public QToolButton {
 public:
  // What of the text after the caption goes first when the panel is too narrow.
  enum class Shortening {
    Middle,       // its middle
    FoldersFirst  // a path (or a file's name alone): the folders' middle, then the name's
  };

  StatusPanel(const QString& name, QWidget* parent);
  // `reason` empty: no problem; `state` empty: no state word. The first `kept` characters of
  // `text` (its caption, such as "记录库：SQLite ") are never shortened.
  void Show(const QString& text, const QString& reason = QString(),
            const QString& state = QString(), qsizetype kept = 0,
            Shortening shortening = Shortening::Middle);
  bool Problem() const { return !reason_.isEmpty(); }
  // The text and the state word after it, as the panel shows them when it is wide enough.
  const QString& FullText() const { return full_; }
  const QString& Reason() const { return reason_; }
  // What a click shows.
  QString BoxText() const;
  // The width of the whole text; minimumSizeHint: the caption, an ellipsis and the state word;
  // between them NeededWidth: a path's file name whole as well (up to a bound), what the
  // status bar gives every panel before it gives any more (StatusPanelRow).
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  int NeededWidth() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The button's size around a text `width` pixels wide.
  QSize SizeAround(int width) const;
  // The text as it fits into `room` pixels.
  QString Fitted(int room) const;
  void Elide();

  QString text_;
  qsizetype kept_ = 0;
  Shortening shortening_ = Shortening::Middle;
  QString state_;
  QString full_;
  QString reason_;
};

// The status bar's panels in a row that shares its width: every panel gets its narrowest width,
// then, by equal parts while the room lasts, what it needs (a file's name), then more up to its
// whole text. A panel with little to say is never squeezed so that another can show more of a
// long path. Hidden panels take no room.
class StatusPanelRow : public QLayout {
 public:
  explicit StatusPanelRow(QWidget* parent);
  ~StatusPanelRow() override;
  StatusPanelRow(const StatusPanelRow&) = delete;
  StatusPanelRow& operator=(const StatusPanelRow&) = delete;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  std::vector<QLayoutItem*> Shown() const;
  // The spacing between `panels` panels.
  int Gaps(std::size_t panels) const;
  // The row around panels `widths` wide in all.
  QSize Around(int widths, const std::vector<QLayoutItem*>& shown) const;

  std::vector<QLayoutItem*> items_;
};

}  // namespace vireo
