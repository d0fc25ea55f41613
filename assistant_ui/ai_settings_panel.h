#pragma once
// The assistant's settings page inside the settings dialog. This first form only carries the
// (repaired) settings through: it shows no editor yet.
#include <QString>
#include <QWidget>

#include "core/json_file.h"

class QLabel;

namespace varnok {

class AISettingsPanel : public QWidget {
  Q_OBJECT

 public:
  AISettingsPanel(const ordered_json& settings, const QString& language_code, QWidget* parent = nullptr);

  // Takes the form's edits; false (with the hint shown) when the active custom provider lacks a field.
  bool apply_changes();
  // The edited settings: the normalised map with the panel's provider values.
  ordered_json selected_settings() const;

 private:
  ordered_json _settings;
  QString _language;
  QLabel* _hint = nullptr;
};

}  // namespace varnok
