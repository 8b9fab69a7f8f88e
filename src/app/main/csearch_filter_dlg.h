#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/common/cconsistence_dlg.h"
#include "discovery/search_filter.h"
#include "frontend/lang_ini.h"
#include "frontend/prompter.h"

class QBoxLayout;
class QCheckBox;
class QLineEdit;

namespace vistrel {

inline constexpr size_t kMacPrefixBoxes = 6;
using MacPrefixBoxes = std::array<std::string, kMacPrefixBoxes>;

// The default prefix in its pairs: "0A", "1B", "2C" and three empty boxes.
MacPrefixBoxes DefaultMacPrefixBoxes();

// The filter as the installer last confirmed it. The boxes are kept as typed:
// a prefix of one-character boxes ("0", "A", "1") cannot be split back into
// them, and a reopened dialog must show what was confirmed.
struct SearchFilterSettings {
    SearchFilter filter;
    MacPrefixBoxes macBoxes = DefaultMacPrefixBoxes();
};

// "Search filter": the first digits of the MAC address in six boxes of up to
// two hexadecimal digits, and an IPv4 range. OK checks the boxes and writes
// the settings; Cancel leaves them as they were.
class CSearchFilterDlg : public CConsistenceDlg {
    Q_OBJECT
  public:
    CSearchFilterDlg(const CLangIni& lang, IPrompter& prompter, SearchFilterSettings& settings,
                     QWidget* parent = nullptr);

  public slots:
    void accept() override;

  private:
    QString Text(const char* key) const;
    void AddMacBoxes(QBoxLayout* layout);
    void AddIpRange(QBoxLayout* layout);
    void ShowMacBoxes(const MacPrefixBoxes& texts);
    MacPrefixBoxes TypedMacBoxes() const;
    // A box that holds two digits hands the focus on to the next one.
    void OnMacBoxEdited(size_t box);
    // A box is only usable behind a filled one; emptying a box empties those behind it.
    void UpdateMacBoxes();
    void UpdateIpRange();
    // The field's address, or none after the refusal was shown.
    std::optional<uint32_t> TypedAddress(QLineEdit* field);

    const CLangIni& lang_;
    IPrompter& prompter_;
    SearchFilterSettings& settings_;
    QCheckBox* mac_ = nullptr;
    std::array<QLineEdit*, kMacPrefixBoxes> macBoxes_{};
    QCheckBox* ipRange_ = nullptr;
    QLineEdit* ipFrom_ = nullptr;
    QLineEdit* ipTo_ = nullptr;
};

}  // namespace vistrel
