#pragma once

// What the simulated encoders' settings dialogs share. For their dialog modules, the libraries
// that link Qt Widgets (SimDialogModule.h).

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLayout>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>

// What a dialog module exports: its entry only, under the name that kSettingsDialogEntry
// (SimDialogModule.h) gives. Each module defines it with ShowSettingsDialog.
#if defined(_WIN32)
#define VIREO_SIM_DIALOG_EXPORT __declspec(dllexport)
#else
#define VIREO_SIM_DIALOG_EXPORT __attribute__((visibility("default")))
#endif
extern "C" VIREO_SIM_DIALOG_EXPORT void VireoSimShowSettingsDialog() noexcept;

namespace vireo::sim {

// What the dialog module's entry does, called by the plug-in once it has found that the host has
// windows: shows `Dialog`, made from the settings file's `Settings`, modally and saves what it
// holds on OK. What it throws stays in the module.
template <class Dialog, class Settings>
void ShowSettingsDialog() noexcept {
  try {
    Dialog dialog(Settings::Load(), QApplication::activeWindow());
    if (dialog.exec() == QDialog::Accepted) dialog.Settings().Save();
  } catch (...) {
  }
}

// A result's check box ("成功"), named after its settings key.
inline QCheckBox* ResultBox(const char* key, bool checked, QWidget* parent) {
  auto* box = new QCheckBox(QStringLiteral("成功"), parent);
  box->setObjectName(QString::fromLatin1(key));
  box->setChecked(checked);
  return box;
}

// Lays `fields` out in `dialog` above the buttons OK ("确定", the default) and Cancel ("取消");
// returns OK.
inline QPushButton* LayOutWithOkCancel(QDialog& dialog, QLayout* fields) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ok->setText(QStringLiteral("确定"));
  ok->setDefault(true);
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(fields);
  layout->addWidget(buttons);
  return ok;
}

}  // namespace vireo::sim
