/*
 * Calls the simulated encoder straight through its C function table, so the tests see the raw
 * pointers, GBK bytes and int results that a host gets. The INI decides what ReadCard returns, and
 * the settings dialog edits that same file, which ties the two groups of tests together: what OK
 * saves is what a later read gives back.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <array>

#include "SimPluginTest.h"
#include "vireo_member.h"

namespace vireo::test {
namespace {

// The simulated encoder through its own table, as a host other than ours would call it.
class MemberSimTest : public SimPluginTest<VireoMemberGetApiFn> {
 protected:
  MemberSimTest()
      : SimPluginTest({"libmemberdevice.so", VIREO_MEMBER_ENTRY_NAME, VIREO_MEMBER_API_VERSION,
                       "MemberSim.ini", "MemberSim.trace", "libmemberdevice_dialog.so"}) {}

  // ReadCard's outputs, each starting as a null pointer.
  using Outputs = std::array<const char*, 5>;
  int Read(Outputs& out) const {
    // Clears the pointers of an earlier read, so one that is not null afterwards was set by this
    // call.
    out = {};
    return api_->ReadCard(device_, 0, &out[0], &out[1], &out[2], &out[3], &out[4], -1);
  }
};

TEST_F(MemberSimTest, ServesVersionOneOnlyWithEveryEntry) {
  EXPECT_EQ(api_->Version, VIREO_MEMBER_API_VERSION);
  EXPECT_EQ(api_->Size, sizeof(VireoMemberApi));
  EXPECT_NE(api_->Reserved, nullptr);
  EXPECT_EQ(entry_(VIREO_MEMBER_API_VERSION + 1), nullptr);
}

TEST_F(MemberSimTest, TextsAreGbkAndKeptByTheirDevice) {
  // 张三 and a character that GBK lacks, which becomes "?".
  WriteIni("[Encoder]\nName=\xE5\xBC\xA0\xE4\xB8\x89\xF0\x9F\x98\x80\nCardNo=1\n");
  Outputs first;
  ASSERT_EQ(Read(first), 1);
  ASSERT_NE(first[0], nullptr);
  ASSERT_NE(first[3], nullptr);
  EXPECT_EQ(first[1], nullptr);
  EXPECT_STREQ(first[3], "\xD5\xC5\xC8\xFD?");

  // Another device's read hands out texts of its own.
  WriteIni("[Encoder]\nName=x\nCardNo=2\n");
  VireoMemberDevice* other = api_->Create();
  Outputs second{};
  // Goes through another device because a further call on device_ would be allowed to free the
  // texts that first points to.
  EXPECT_EQ(
      api_->ReadCard(other, 1, &second[0], &second[1], &second[2], &second[3], &second[4], 11), 1);
  EXPECT_STREQ(second[0], "2");
  EXPECT_STREQ(first[0], "1");
  EXPECT_STREQ(first[3], "\xD5\xC5\xC8\xFD?");
  api_->Destroy(other);
}

// The settings dialog.
using MemberSimDialogTest = MemberSimTest;

TEST_F(MemberSimDialogTest, ShowsTheSettingsAndSavesWhatOkConfirms) {
  WriteIni("[Encoder]\nWriteResult=0\nCardNo=7\nName=\n");
  ShowOption([](QDialog& dialog) {
    EXPECT_FALSE(Field<QCheckBox>(dialog, "WriteResult").isChecked());
    EXPECT_TRUE(Field<QCheckBox>(dialog, "ReadResult").isChecked());
    // A Set box tells whether the key exists, not whether it has a value: for Name= it is checked
    // and the field can be edited, for the missing Password neither holds. A missing ReadResult
    // counts as success.
    EXPECT_TRUE(Field<QCheckBox>(dialog, "CardNoSet").isChecked());
    EXPECT_EQ(Field<QLineEdit>(dialog, "CardNo").text(), QStringLiteral("7"));
    EXPECT_TRUE(Field<QCheckBox>(dialog, "NameSet").isChecked());
    EXPECT_TRUE(Field<QLineEdit>(dialog, "Name").isEnabled());
    EXPECT_FALSE(Field<QCheckBox>(dialog, "PasswordSet").isChecked());
    EXPECT_FALSE(Field<QLineEdit>(dialog, "Password").isEnabled());

    Field<QCheckBox>(dialog, "CardNoSet").setChecked(false);
    EXPECT_FALSE(Field<QLineEdit>(dialog, "CardNo").isEnabled());
    Field<QCheckBox>(dialog, "PasswordSet").setChecked(true);
    Field<QLineEdit>(dialog, "Password").setText(QStringLiteral("密码 1"));
    Field<QCheckBox>(dialog, "ReadResult").setChecked(false);
    EXPECT_TRUE(OkButton(dialog).isDefault());
    OkButton(dialog).click();
  });
  // Unchecking CardNoSet removed the key altogether, while Name= stays as an empty text. The read
  // below shows the difference as a null pointer against "", and it hands out its texts although
  // ReadResult=0 makes it fail.
  EXPECT_EQ(Ini(), "[Encoder]\nWriteResult=0\nReadResult=0\nPassword=密码 1\nName=\n");
  EXPECT_EQ(TraceLines(), std::vector<std::string>{"ShowOption"});

  // What the dialog saved is what the next operation reads.
  Outputs out;
  EXPECT_EQ(Read(out), 0);
  EXPECT_EQ(out[0], nullptr);
  EXPECT_STREQ(out[1], "\xC3\xDC\xC2\xEB 1");
  EXPECT_STREQ(out[3], "");
}

TEST_F(MemberSimDialogTest, ComesFromTheModuleBesideThePluginsRealFile) {
  CheckTheDialogModuleIsLookedForBesideTheRealFile();
}

TEST_F(MemberSimDialogTest, CancelLeavesTheFileAlone) {
  // The CRLF ends, the spaces and the trailing words are unlike what OK writes, so a rewrite would
  // show even with unchanged settings.
  const std::string ini = "[Encoder]\r\nReadResult = 0 ; not read\r\n";
  WriteIni(ini);
  ShowOption([](QDialog& dialog) {
    Field<QCheckBox>(dialog, "WriteResult").setChecked(false);
    dialog.reject();
  });
  EXPECT_EQ(Ini(), ini);
}

}  // namespace
}  // namespace vireo::test
