/*
 * Checks the about dialog's texts per mode, its designed layout and how it closes. The first two
 * tests construct the form directly and read its widgets without showing it. The last goes through
 * ShowAbout, so its callback has to be registered before that call.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "UiTestSupport.h"
#include "host/Host.h"
#include "modes/Modes.h"
#include "ui/AboutForm.h"

namespace vireo::test {
namespace {

using AboutFormTest = UiTest;

TEST_F(AboutFormTest, NamesTheModeInTheDoorlockAndPoliceModesOnly) {
  static const struct {
    int mode;
    const char16_t* caption;
    const char16_t* title;  // null: the designed title
  } cases[] = {
      {kModeDoorlock, u"关于 青岚Vireo门锁接口", u"青岚Vireo门锁接口"},
      {kModePolice, u"关于 青岚Vireo公安接口", u"青岚Vireo公安接口"},
      {kModeMember, u"关于...", nullptr},
      {0, u"关于...", nullptr},
  };
  // Mode 0 supplies the reference title, so rows with a null title need no literal. The non-empty
  // check keeps a blank label from passing as a match.
  const QString designedTitle = TAboutForm(0).lblAppTitle->text();
  EXPECT_FALSE(designedTitle.isEmpty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TAboutForm about(c.mode);
    EXPECT_EQ(about.windowTitle(), QString::fromUtf16(c.caption));
    EXPECT_EQ(about.lblAppTitle->text(),
              c.title != nullptr ? QString::fromUtf16(c.title) : designedTitle);
    EXPECT_EQ(about.lblVersion->text(), QStringLiteral(u"版本 1.0.0.0"));
    EXPECT_FALSE(about.lblCopyright->text().isEmpty());
    EXPECT_FALSE(about.lblCompany->text().isEmpty());
  }
}

TEST_F(AboutFormTest, IsLaidOutAsDesigned) {
  TAboutForm about(kModePolice);
  EXPECT_EQ(about.size(), QSize(413, 262));
  // Equal minimum and maximum sizes keep the user from resizing the dialog.
  EXPECT_EQ(about.minimumSize(), about.maximumSize());
  EXPECT_EQ(about.Image1->pixmap().size(), QSize(132, 238));
  EXPECT_FALSE(about.mmo->isEnabled());
  EXPECT_TRUE(about.mmo->toPlainText().isEmpty());
  EXPECT_EQ(about.mmo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(about.btnOK->text(), QStringLiteral(u"确定(&O)"));
}

TEST_F(AboutFormTest, ShowAboutClosesWithOk) {
  // -1 is neither Accepted (1) nor Rejected (0), so the last check fails if the callback never
  // ran.
  int result = -1;
  WhenModal<TAboutForm>([&](TAboutForm& about) {
    about.btnOK->click();
    result = about.result();
  });
  ShowAbout(kModePolice);
  EXPECT_EQ(result, QDialog::Accepted);
}

}  // namespace
}  // namespace vireo::test
