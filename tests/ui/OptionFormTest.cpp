/*
 * Checks the port settings dialog, which picks the list item matching the stored port name and
 * writes the chosen one back to the ini file. The dialog works on the `option_` object it is
 * given, so the tests look in three places: the object in memory, the raw bytes of the file, and a
 * second TOption loaded from that file. Message boxes are caught by the fixture, which lets a test
 * look at the file at the moment a box appears.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "UiTestSupport.h"
#include "host/Host.h"
#include "settings/Option.h"
#include "text/Text.h"
#include "ui/OptionForm.h"

namespace vireo::test {
namespace {

class OptionFormTest : public UiTest {
 protected:
  // Loads the file into a separate object, so a name that was only set in `option_` and never
  // saved does not count.
  std::string PortNameAfterRestart() const {
    TOption reloaded(IniFile());
    reloaded.Load();
    return reloaded.PortName;
  }
};

TEST_F(OptionFormTest, IsLaidOutAsDesigned) {
  TOptionForm form(*option_);
  EXPECT_EQ(form.windowTitle(), QStringLiteral(u"泓泰kt316公安接口配置"));
  EXPECT_EQ(form.size(), QSize(303, 163));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_EQ(form.Label2->text(), QStringLiteral(u"端    口："));
  EXPECT_FALSE(form.PortNameCmb->isEditable());
  QStringList items;
  for (int i = 0; i < form.PortNameCmb->count(); ++i) items << form.PortNameCmb->itemText(i);
  EXPECT_EQ(items.join(','),
            QStringLiteral("COM1,COM2,COM3,COM4,COM5,COM6,USB1,USB2,USB3,USB4,USB5,USB6"));
  EXPECT_EQ(form.OKBtn->text(), QStringLiteral(u"确定"));
  EXPECT_TRUE(form.OKBtn->isDefault());
  EXPECT_EQ(form.CancelBtn->text(), QStringLiteral(u"取消"));
}

// The whole name must match apart from case. "Usb6" gives 11, as six COM entries come before the
// USB ones and it is the sixth of those; "COM10" must not settle for COM1, nor "7" for an index.
TEST_F(OptionFormTest, SelectsTheStoredPortIgnoringCase) {
  static const struct {
    const char* stored;
    int index;
  } cases[] = {{"COM1", 0}, {"com3", 2},   {"Usb6", 11}, {"", -1},
               {"7", -1},   {"COM 1", -1}, {"COM10", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    option_->PortName = c.stored;
    TOptionForm form(*option_);
    EXPECT_EQ(form.PortNameCmb->currentIndex(), c.index);
    if (c.index < 0) {
      EXPECT_TRUE(form.PortNameCmb->currentText().isEmpty());
    }
  }
}

TEST_F(OptionFormTest, OkSavesBeforeItAsksForARestart) {
  // "com3" selects the third item and is saved in the list's spelling. "port 7" matches no item,
  // so nothing is selected and OK stores an empty name in its place.
  static const struct {
    const char* stored;
    const char* saved;
  } cases[] = {{"com3", "COM3"}, {"port 7", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    LoadSettings(DefaultIni());
    messages_.clear();
    option_->PortName = c.stored;
    std::string fileAtMessage;
    // Reads the file while the box is being shown. Checking it after the click could not tell a
    // save before the message from one after it.
    onMessage_ = [&](const MessageRequest&) { fileAtMessage = ReadFileBytes(IniFile()); };
    TOptionForm form(*option_);
    form.show();
    form.OKBtn->click();

    ASSERT_EQ(messages_.size(), 1U);
    EXPECT_EQ(messages_[0].text, QStringLiteral(u"请重新启动程序,以启用设置的参数！"));
    EXPECT_EQ(messages_[0].caption, QStringLiteral(u"提示"));
    EXPECT_EQ(messages_[0].icon, MessageIcon::Information);
    // The line end belongs to the search text: without it the empty name would be found in front
    // of any other value.
    EXPECT_NE(fileAtMessage.find("PortName=" + std::string(c.saved) + "\r\n"), std::string::npos)
        << fileAtMessage;
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(option_->PortName, c.saved);
    EXPECT_EQ(PortNameAfterRestart(), c.saved);
  }
}

TEST_F(OptionFormTest, CancelLeavesTheFileUntouched) {
  // The comment, the lower-case key and the odd blanks would hardly survive a rewrite, so equal
  // bytes mean the file was not written. The name is still read from it as "com2".
  const std::string contents =
      "; kept as it is\r\n[DoorlockOption]\r\nportname = com2 \r\n[SysOption]\r\nPassword=x\r\n";
  LoadSettings(contents);
  const std::function<void(TOptionForm&)> ways[] = {
      [](TOptionForm& form) { form.CancelBtn->click(); },
      [](TOptionForm& form) {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&form, &esc);
      },
  };
  for (const auto& way : ways) {
    TOptionForm form(*option_);
    form.show();
    // Index 7 is USB2, so there is a changed selection to throw away; both the file and `option_`
    // must keep com2.
    form.PortNameCmb->setCurrentIndex(7);
    way(form);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(ReadFileBytes(IniFile()), contents);
    EXPECT_EQ(option_->PortName, "com2");
  }
  EXPECT_TRUE(messages_.empty());
}

TEST_F(OptionFormTest, FailedSaveIsShownAndTheDialogStaysOpen) {
  // A file where the program's folder should be, named in Chinese: the box names the path.
  const std::filesystem::path iniFile = dir_ / "青岚前台" / "Option.ini";
  // A plain file stands where the folder should be, so no Option.ini can be created below it,
  // whatever rights the test runs with.
  WriteFileBytes(iniFile.parent_path(), "");
  option_ = std::make_unique<TOption>(iniFile);
  // The error box takes its caption from the application name, unlike the restart notice with its
  // fixed caption.
  QApplication::setApplicationName(QStringLiteral(u"青岚Vireo公安接口"));
  TOptionForm form(*option_);
  form.show();
  form.PortNameCmb->setCurrentIndex(6);
  form.OKBtn->click();
  ASSERT_EQ(messages_.size(), 1U);
  EXPECT_EQ(messages_[0].text,
            QStringLiteral("Unable to write to ") + QString::fromStdString(iniFile.string()));
  EXPECT_EQ(messages_[0].caption, QStringLiteral(u"青岚Vireo公安接口"));
  EXPECT_EQ(messages_[0].icon, MessageIcon::Error);
  EXPECT_TRUE(form.isVisible());
  // The chosen name, index 6, stays in `option_` although the save failed. The single error
  // message also shows that no restart is asked for in that case.
  EXPECT_EQ(option_->PortName, "USB1");
}

TEST_F(OptionFormTest, ShowOptionFormShowsTheDialogModally) {
  option_->PortName = "usb2";
  QString shown;
  // Registered first because ShowOptionForm() does not return until the dialog is closed, here by
  // the click on OK.
  WhenModal<TOptionForm>([&](TOptionForm& form) {
    shown = form.PortNameCmb->currentText();
    form.OKBtn->click();
  });
  ShowOptionForm(*option_);
  EXPECT_EQ(shown, QStringLiteral("USB2"));
  EXPECT_EQ(PortNameAfterRestart(), "USB2");
}

}  // namespace
}  // namespace vireo::test
