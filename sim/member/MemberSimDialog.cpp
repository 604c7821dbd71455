/*
 * Builds the settings form from a MemberSimSettings value and reads the fields back into a new
 * one, without touching the file. The constructor and Settings() both walk kReadOutputs, so one
 * index names the same output in the labels, check boxes and line edits. The exported function at
 * the end hands both types to ShowSettingsDialog, which does the loading and saving around them.
 */
#include "MemberSimDialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>

#include "SimDialog.h"

namespace vireo::sim {
namespace {

// The labels of kReadOutputs, in its order.
constexpr std::array<const char*, kReadOutputs.size()> kOutputLabels = {
    "读卡卡号:", "读卡密码:", "读卡有效期:", "读卡姓名:", "读卡积分:"};

}  // namespace

MemberSimDialog::MemberSimDialog(const MemberSimSettings& settings, QWidget* parent)
    : QDialog(parent),
      writeResult_(ResultBox("WriteResult", settings.WriteResult, this)),
      readResult_(ResultBox("ReadResult", settings.ReadResult, this)) {
  setWindowTitle(QStringLiteral("模拟会员卡设置"));
  // Made without a parent; LayOutWithOkCancel adds it to the dialog's own layout, which takes
  // ownership.
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("写卡结果:"), writeResult_);
  form->addRow(QStringLiteral("读卡结果:"), readResult_);
  for (std::size_t i = 0; i < kReadOutputs.size(); ++i) {
    const QString key = QString::fromLatin1(kReadOutputs[i].key);
    const auto& value = settings.*kReadOutputs[i].value;
    outputSet_[i] = new QCheckBox(QStringLiteral("设置"), this);
    outputSet_[i]->setObjectName(key + QStringLiteral("Set"));
    outputSet_[i]->setChecked(value.has_value());
    outputText_[i] = new QLineEdit(this);
    outputText_[i]->setObjectName(key);
    outputText_[i]->setEnabled(value.has_value());
    if (value) outputText_[i]->setText(QString::fromStdString(*value));
    // Clearing the box only disables the edit, so its text is still there when the box is ticked
    // again.
    connect(outputSet_[i], &QCheckBox::toggled, outputText_[i], &QLineEdit::setEnabled);
    auto* row = new QHBoxLayout;
    row->addWidget(outputSet_[i]);
    row->addWidget(outputText_[i], 1);
    form->addRow(QString::fromUtf8(kOutputLabels[i]), row);
  }
  LayOutWithOkCancel(*this, form);
}

MemberSimSettings MemberSimDialog::Settings() const {
  MemberSimSettings settings;
  settings.WriteResult = writeResult_->isChecked();
  settings.ReadResult = readResult_->isChecked();
  for (std::size_t i = 0; i < kReadOutputs.size(); ++i) {
    if (outputSet_[i]->isChecked()) {
      settings.*kReadOutputs[i].value = outputText_[i]->text().toStdString();
    }
  }
  return settings;
}

}  // namespace vireo::sim

// The name must equal kSettingsDialogEntry, by which the plug-in looks the function up at run
// time.
void VireoSimShowSettingsDialog() noexcept {
  vireo::sim::ShowSettingsDialog<vireo::sim::MemberSimDialog, vireo::sim::MemberSimSettings>();
}
