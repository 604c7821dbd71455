/*
 * Checks how an exception thrown in a Qt event handler reaches the user and how message boxes
 * look. The first test reads the box from the fixture's messages_ list. The other two clear the
 * hook so that ShowMessage opens a real QMessageBox. Since that call blocks, they first register a
 * WhenModal callback that reads the box and clicks it shut.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <stdexcept>

#include "UiTestSupport.h"
#include "text/Text.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"

namespace vireo::test {
namespace {

// Both values lie above QEvent::User, the range Qt leaves to applications, so Qt's own events
// cannot trigger either branch.
const QEvent::Type kFailing = static_cast<QEvent::Type>(QEvent::User + 1);
const QEvent::Type kCounted = static_cast<QEvent::Type>(QEvent::User + 2);

// An event handler that fails on one kind of event and counts another.
class FailingObject : public QObject {
 public:
  int counted = 0;
  bool event(QEvent* event) override {
    // The text goes in through Gbk and is later compared as a QString, so its conversion is tested
    // too.
    if (event->type() == kFailing) throw std::runtime_error(Gbk("读卡失败"));
    if (event->type() == kCounted) {
      ++counted;
      return true;
    }
    return QObject::event(event);
  }
};

using ApplicationTest = UiTest;

TEST_F(ApplicationTest, ErrorEscapingAnEventHandlerIsShownAndTheLoopGoesOn) {
  QApplication::setApplicationName(QStringLiteral(u"青岚Vireo公安接口"));
  FailingObject object;
  // Events of equal priority are delivered in posting order, so counted can reach 1 only after the
  // failing event was handled and the loop survived it. The queue takes ownership of both events.
  QCoreApplication::postEvent(&object, new QEvent(kFailing));
  QCoreApplication::postEvent(&object, new QEvent(kCounted));
  EXPECT_TRUE(WaitUntil([&] { return object.counted == 1; }));
  ASSERT_EQ(messages_.size(), 1U);
  EXPECT_EQ(messages_[0].text, QStringLiteral(u"读卡失败"));
  EXPECT_EQ(messages_[0].caption, QStringLiteral(u"青岚Vireo公安接口"));
  EXPECT_EQ(messages_[0].icon, MessageIcon::Error);
}

TEST_F(ApplicationTest, WithoutHookTheBoxIsShownModally) {
  SetMessageBoxHook({});
  static const struct {
    MessageIcon icon;
    QMessageBox::Icon shown;
  } cases[] = {{MessageIcon::None, QMessageBox::NoIcon},
               {MessageIcon::Information, QMessageBox::Information},
               {MessageIcon::Error, QMessageBox::Critical}};
  for (const auto& c : cases) {
    QString text;
    QString caption;
    // Question appears in no row, so an icon the callback never set fails the comparison.
    QMessageBox::Icon icon = QMessageBox::Question;
    int buttons = 0;
    WhenModal<QMessageBox>([&](QMessageBox& box) {
      text = box.text();
      caption = box.windowTitle();
      icon = box.icon();
      buttons = static_cast<int>(box.buttons().size());
      // The click ends the modal loop, so everything to be checked is copied out before it.
      box.button(QMessageBox::Ok)->click();
    });
    ShowMessage(nullptr, QStringLiteral(u"管理员密码更改成功！"), PromptCaption(), c.icon);
    EXPECT_EQ(text, QStringLiteral(u"管理员密码更改成功！"));
    EXPECT_EQ(caption, QStringLiteral(u"提示"));
    EXPECT_EQ(icon, c.shown);
    EXPECT_EQ(buttons, 1);
  }
}

TEST_F(ApplicationTest, QtsOwnButtonsReadInChinese) {
  SetMessageBoxHook({});
  QString shown;
  WhenModal<QMessageBox>([&](QMessageBox& box) {
    shown = box.button(QMessageBox::Ok)->text();
    box.button(QMessageBox::Ok)->click();
  });
  ShowMessage(nullptr, QStringLiteral(u"读卡失败"), PromptCaption(), MessageIcon::Error);
  EXPECT_EQ(shown, QStringLiteral(u"确定"));

  // ShowMessage's box has just one button, so the Cancel text is read from a box built here and
  // never shown.
  const QMessageBox box(QMessageBox::Question, PromptCaption(), QString(),
                        QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral(u"取消"));
}

}  // namespace
}  // namespace vireo::test
