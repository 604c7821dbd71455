/*
 * Calls the simulated encoder through its C function table, without the host's wrapper class, and
 * checks what that wrapper would hide, such as a card number the plug-in leaves untouched. The
 * tests write the ini file, call the table's functions with the device handle and read the trace.
 * The dialog tests open the settings dialog through ShowOption, work its fields in a callback and
 * then compare the ini file with what was confirmed or cancelled.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>

#include "SimPluginTest.h"
#include "vireo_doorlock.h"

namespace vireo::test {
namespace {

// The simulated encoder through its own table, as a host other than ours would call it.
class DoorlockSimTest : public SimPluginTest<VireoDoorlockGetApiFn> {
 protected:
  // The ini and trace names are the same ones that SimEncoderTest uses, since both fixtures drive
  // the same simulator.
  DoorlockSimTest()
      : SimPluginTest({"libdoorlockdevice.so", VIREO_DOORLOCK_ENTRY_NAME,
                       VIREO_DOORLOCK_API_VERSION, "DoorlockSim.ini", "DoorlockSim.trace",
                       "libdoorlockdevice_dialog.so"}) {}
};

TEST_F(DoorlockSimTest, ServesVersionOneOnly) {
  EXPECT_EQ(api_->Version, VIREO_DOORLOCK_API_VERSION);
  EXPECT_EQ(api_->Size, sizeof(VireoDoorlockApi));
  // A host that asks for a later version gets null and not the version one table, so it cannot
  // read past the end of a smaller struct.
  EXPECT_EQ(entry_(VIREO_DOORLOCK_API_VERSION + 1), nullptr);
}

TEST_F(DoorlockSimTest, CardNumberWithoutItsKeyIsLeftAlone) {
  // The caller's 55 survives when there is no usable number: no key, an empty value, a plus sign,
  // a value one below INT64_MIN, a key in another section or a line that starts with a semicolon
  // or a hash. Blanks around a number are dropped, so " 7 " gives 7.
  static const struct {
    const char* ini;
    std::int64_t issued;
    std::int64_t read;
  } cases[] = {
      {"", 55, 55},
      {"[Encoder]\nIssueCardNo=\nReadCardNo= 7 \n", 55, 7},
      {"[Encoder]\nIssueCardNo=+1\nReadCardNo=-9223372036854775809\n", 55, 55},
      {"[Other]\nIssueCardNo=1\n; ReadCardNo=2\n[Encoder]\n# ReadCardNo=3\n", 55, 55},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    WriteIni(c.ini);
    ClearTrace();
    std::int64_t issued = 55;
    std::int64_t read = 55;
    // The zero times are traced as 1899-12-30 00:00:00.000, the zero day of the date type. With no
    // result keys in the ini, both calls report 1.
    EXPECT_EQ(api_->IssueCard(device_, "R", "1", "2", "3", "", 0, 0, 0, 0, 1, &issued), 1);
    EXPECT_EQ(api_->ReadCard(device_, &read), 1);
    EXPECT_EQ(issued, c.issued);
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(TraceLines(),
              (std::vector<std::string>{
                  "IssueCard|R|1|2|3||1899-12-30 00:00:00.000|1899-12-30 00:00:00.000|"
                  "1899-12-30 00:00:00.000|1899-12-30 00:00:00.000|1 -> 1|" +
                      std::to_string(c.issued),
                  "ReadCard -> 1|" + std::to_string(c.read)}));
  }
}

// The settings dialog.
using DoorlockSimDialogTest = DoorlockSimTest;

TEST_F(DoorlockSimDialogTest, ShowsTheSettingsAndSavesWhatOkConfirms) {
  WriteIni("[Encoder]\nIssueResult=0\nReadCardNo=7\n");
  // Keys missing from the ini appear as their defaults: a checked box for a result and an empty
  // field for a number.
  ShowOption([](QDialog& dialog) {
    EXPECT_FALSE(Field<QCheckBox>(dialog, "IssueResult").isChecked());
    EXPECT_EQ(Field<QLineEdit>(dialog, "IssueCardNo").text(), QString());
    EXPECT_TRUE(Field<QCheckBox>(dialog, "ReadResult").isChecked());
    EXPECT_EQ(Field<QLineEdit>(dialog, "ReadCardNo").text(), QStringLiteral("7"));
    EXPECT_TRUE(Field<QCheckBox>(dialog, "EraseResult").isChecked());
    EXPECT_TRUE(OkButton(dialog).isDefault());

    // Text that is not a number blocks OK until it is corrected. The largest unsigned 64-bit value
    // is accepted and saved in its signed form, -1.
    Field<QLineEdit>(dialog, "IssueCardNo").setText(QStringLiteral("12x"));
    EXPECT_FALSE(OkButton(dialog).isEnabled());
    Field<QLineEdit>(dialog, "IssueCardNo").setText(QStringLiteral("18446744073709551615"));
    EXPECT_TRUE(OkButton(dialog).isEnabled());
    Field<QLineEdit>(dialog, "ReadCardNo").clear();
    Field<QCheckBox>(dialog, "EraseResult").setChecked(false);
    OkButton(dialog).click();
  });
  // Clearing ReadCardNo removes its key altogether, while ReadResult is written out as 1 although
  // the file did not have it before.
  EXPECT_EQ(Ini(), "[Encoder]\nIssueResult=0\nIssueCardNo=-1\nReadResult=1\nEraseResult=0\n");
  EXPECT_EQ(TraceLines(), std::vector<std::string>{"ShowOption"});

  // What the dialog saved is what the next operation reads.
  std::int64_t cardNo = 0;
  EXPECT_EQ(api_->IssueCard(device_, "", "", "", "", "", 0, 0, 0, 0, 0, &cardNo), 0);
  EXPECT_EQ(cardNo, -1);
}

TEST_F(DoorlockSimDialogTest, ComesFromTheModuleBesideThePluginsRealFile) {
  CheckTheDialogModuleIsLookedForBesideTheRealFile();
}

TEST_F(DoorlockSimDialogTest, CancelLeavesTheFileAlone) {
  // The line ends, the blanks and the trailing text differ from the form that OK writes, so even a
  // rewrite with the same settings would show. The box is changed before the reject so that there
  // is something to discard.
  const std::string ini = "[Encoder]\r\nReadResult = 0 ; not read\r\n";
  WriteIni(ini);
  ShowOption([](QDialog& dialog) {
    Field<QCheckBox>(dialog, "IssueResult").setChecked(false);
    dialog.reject();
  });
  EXPECT_EQ(Ini(), ini);
}

}  // namespace
}  // namespace vireo::test
