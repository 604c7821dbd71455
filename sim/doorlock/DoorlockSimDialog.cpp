#include "DoorlockSimDialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include "SimDialog.h"

namespace vireo::sim {
namespace {

QLineEdit* CardNoEdit(const char* key, const std::optional<std::int64_t>& value, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(key));
  edit->setPlaceholderText(QStringLiteral("不设置"));
  if (value) edit->setText(QString::number(*value));
  return edit;
}

std::optional<std::int64_t> CardNo(const QLineEdit& edit) {
  return ParseCardNumber(edit.text().toStdString());
}

bool Acceptable(const QLineEdit& edit) {
  return edit.text().trimmed().isEmpty() || CardNo(edit).has_value();
}

}  // namespace

DoorlockSimDialog::DoorlockSimDialog(const EncoderSettings& settings, QWidget* parent)
    : QDialog(parent),
      issueResult_(ResultBox("IssueResult", settings.IssueResult, this)),
      issueCardNo_(CardNoEdit("IssueCardNo", settings.IssueCardNo, this)),
      readResult_(ResultBox("ReadResult", settings.ReadResult, this)),
      readCardNo_(CardNoEdit("ReadCardNo", settings.ReadCardNo, this)),
      eraseResult_(ResultBox("EraseResult", settings.EraseResult, this)) {
  setWindowTitle(QStringLiteral("模拟门锁设置"));
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("写卡结果:"), issueResult_);
  form->addRow(QStringLiteral("写卡卡号:"), issueCardNo_);
  form->addRow(QStringLiteral("读卡结果:"), readResult_);
  form->addRow(QStringLiteral("读卡卡号:"), readCardNo_);
  form->addRow(QStringLiteral("销卡结果:"), eraseResult_);
  okButton_ = LayOutWithOkCancel(*this, form);
  for (QLineEdit* edit : {issueCardNo_, readCardNo_}) {
    connect(edit, &QLineEdit::textChanged, this, [this] { UpdateOkButton(); });
  }
}

EncoderSettings DoorlockSimDialog::Settings() const {
  EncoderSettings settings;
  settings.IssueResult = issueResult_->isChecked();
  settings.IssueCardNo = CardNo(*issueCardNo_);
  settings.ReadResult = readResult_->isChecked();
  settings.ReadCardNo = CardNo(*readCardNo_);
  settings.EraseResult = eraseResult_->isChecked();
  return settings;
}

void DoorlockSimDialog::UpdateOkButton() {
  okButton_->setEnabled(Acceptable(*issueCardNo_) && Acceptable(*readCardNo_));
}

}  // namespace vireo::sim

void VireoSimShowSettingsDialog() noexcept {
  vireo::sim::ShowSettingsDialog<vireo::sim::DoorlockSimDialog, vireo::sim::EncoderSettings>();
}
