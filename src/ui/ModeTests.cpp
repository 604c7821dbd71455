#include "ui/ModeTests.h"

#include <QApplication>
#include <memory>
#include <string>

#include "police/BasePolice.h"
#include "program/ModeTexts.h"
#include "program/Program.h"
#include "text/QtText.h"
#include "ui/DoorlockTestForm.h"
#include "ui/MemberTestForm.h"
#include "ui/MessageBox.h"

namespace vireo {
namespace {

// The police program has no Test dialog: the card on the reader is read and its XML shown, or
// the reader's reason with what to check.
void ReadIdCardTest(QWidget* owner, Program& program) {
  std::string problem;
  const std::unique_ptr<TGuest> guest = program.PoliceDevice()->ReadGuestWithProblem(problem);
  if (guest == nullptr) {
    ShowMessage(owner, NoCardReadText(QStringFromGbk(problem)), PromptCaption(),
                MessageIcon::Error);
    return;
  }
  ShowMessage(owner, QStringFromGbk(GuestToXml(*guest)), QApplication::applicationName(),
              MessageIcon::None);
}

}  // namespace

ModeTest TestOf(int mode) {
  switch (mode) {
    case kModeDoorlock:
      return [](QWidget* owner, Program& program) {
        ShowDoorlockTest(owner, *program.DoorlockDevice(), program.SysOption(),
                         program.UsedRecordStore(), [&program] { return program.Now(); });
      };
    case kModePolice:
      return ReadIdCardTest;
    case kModeMember:
      return [](QWidget*, Program& program) { ShowMemberTest(*program.MemberDevice()); };
    default:
      return {};
  }
}

}  // namespace vireo
