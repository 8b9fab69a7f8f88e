/*
 * Edits the search filter held in a caller-owned SearchFilterSettings: six two-digit hexadecimal
 * MAC boxes and a from/to IPv4 range, each behind a checkbox. Box edits re-run UpdateMacBoxes,
 * which empties and disables the boxes behind an empty fourth or fifth box. accept checks the
 * boxes and the addresses, shows a message and keeps the dialog open on the first refusal, and
 * writes the settings only when every check passes, so Cancel or a refusal leaves them untouched.
 */
#include "app/main/csearch_filter_dlg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <QValidator>

#include "app/common/qt_text.h"
#include "frontend/app_texts.h"
#include "platform/network_adapters.h"

namespace vistrel {

namespace {

constexpr const char* kSection = "SearchFilterDlg";
// The width of one box, also the step DefaultMacPrefixBoxes uses to cut the default prefix into
// boxes.
constexpr int kDigitsPerBox = 2;
// The boxes a prefix needs at least; the fifth and sixth follow filled ones.
constexpr size_t kRequiredBoxes = 3;
constexpr size_t kFourthBox = 3;
constexpr size_t kFifthBox = 4;
constexpr size_t kSixthBox = 5;

// Takes hexadecimal digits only, raised to upper case as the MAC column shows them.
class HexDigitValidator final : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        // The text is upper-cased in place, so a typed "a" shows as "A". Empty text is Acceptable,
        // so a box can be cleared; one non-hex character rejects the whole edit.
        input = input.toUpper();
        for (const QChar c : input) {
            if (!c.isDigit() && (c < 'A' || c > 'F')) {
                return Invalid;
            }
        }
        return Acceptable;
    }
};

// A prefix is the filled boxes from the first: three at least, no gap.
bool ValidMacBoxes(const MacPrefixBoxes& boxes) {
    for (size_t i = 0; i < kRequiredBoxes; ++i) {
        if (boxes[i].empty()) {
            return false;
        }
    }
    // From the fourth box on, an empty box with a filled one right after it is a gap:
    // "0A","1B","2C","","3D","" fails at the fourth box.
    for (size_t i = kFourthBox; i + 1 < kMacPrefixBoxes; ++i) {
        if (boxes[i].empty() && !boxes[i + 1].empty()) {
            return false;
        }
    }
    return true;
}

// Boxes are joined without separators: "0A","1B","2C" give "0A1B2C", and "0","A","1" give "0A1".
std::string Joined(const MacPrefixBoxes& boxes) {
    std::string prefix;
    for (const std::string& box : boxes) {
        prefix += box;
    }
    return prefix;
}

}  // namespace

MacPrefixBoxes DefaultMacPrefixBoxes() {
    const std::string prefix = kDefaultMacPrefix;
    MacPrefixBoxes boxes;
    // The loop stops after six boxes or at the end of the prefix: a six-digit prefix fills three
    // boxes and leaves the rest empty, and an odd length leaves one digit in the last box it
    // fills.
    for (size_t i = 0; i < kMacPrefixBoxes && i * kDigitsPerBox < prefix.size(); ++i) {
        boxes[i] = prefix.substr(i * kDigitsPerBox, kDigitsPerBox);
    }
    return boxes;
}

CSearchFilterDlg::CSearchFilterDlg(const CLangIni& lang, IPrompter& prompter,
                                   SearchFilterSettings& settings, QWidget* parent)
    : CConsistenceDlg(parent), lang_(lang), prompter_(prompter), settings_(settings) {
    setObjectName("searchFilterDlg");
    setWindowTitle(Text("Title"));
    auto* layout = new QVBoxLayout(this);
    AddMacBoxes(layout);
    AddIpRange(layout);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(Text("OK"), this);
    ok->setObjectName("ok");
    ok->setDefault(true);
    buttons->addWidget(ok);
    auto* cancel = new QPushButton(Text("Cancel"), this);
    cancel->setObjectName("cancel");
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &CSearchFilterDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CSearchFilterDlg::reject);

    mac_->setChecked(settings_.filter.macFilterOn);
    // The boxes are filled after the checkbox is set, so UpdateMacBoxes enables them by the loaded
    // state.
    ShowMacBoxes(settings_.macBoxes);
    ipRange_->setChecked(settings_.filter.ipFilterOn);
    ipFrom_->setText(Q(Ipv4ToText(settings_.filter.ipFrom)));
    ipTo_->setText(Q(Ipv4ToText(settings_.filter.ipTo)));
    // Needed because setChecked emits toggled only on a change, so an unchanged unchecked box
    // would leave the fields enabled.
    UpdateIpRange();
}

QString CSearchFilterDlg::Text(const char* key) const {
    return Q(lang_.GetText(kSection, key));
}

void CSearchFilterDlg::AddMacBoxes(QBoxLayout* layout) {
    mac_ = new QCheckBox(Text("Mac"), this);
    mac_->setObjectName("mac");
    layout->addWidget(mac_);
    auto* row = new QHBoxLayout;
    for (size_t i = 0; i < kMacPrefixBoxes; ++i) {
        auto* box = new QLineEdit(this);
        box->setObjectName(QString("mac%1").arg(i + 1));
        box->setMaxLength(kDigitsPerBox);
        box->setValidator(new HexDigitValidator(box));
        // Wide enough for two wide characters plus a margin.
        box->setFixedWidth(box->fontMetrics().horizontalAdvance("WW") + 16);
        row->addWidget(box);
        // textChanged also fires on programmatic setText and only refreshes the enabling.
        // textEdited fires only on typing, so just typing moves the focus.
        connect(box, &QLineEdit::textChanged, this, &CSearchFilterDlg::UpdateMacBoxes);
        connect(box, &QLineEdit::textEdited, this, [this, i] { OnMacBoxEdited(i); });
        macBoxes_[i] = box;
    }
    row->addStretch();
    layout->addLayout(row);
    connect(mac_, &QCheckBox::toggled, this, &CSearchFilterDlg::UpdateMacBoxes);
}

void CSearchFilterDlg::AddIpRange(QBoxLayout* layout) {
    ipRange_ = new QCheckBox(Text("IPRange"), this);
    ipRange_->setObjectName("ipRange");
    layout->addWidget(ipRange_);
    // Partial addresses pass while typing, up to four groups of up to three digits, so "192.168."
    // is allowed; ParseIpv4 does the full check on OK.
    const QRegularExpression dotted(R"(^\d{0,3}(\.\d{0,3}){0,3}$)");
    auto* row = new QHBoxLayout;
    auto addressField = [&](const char* name) {
        auto* field = new QLineEdit(this);
        field->setObjectName(name);
        field->setValidator(new QRegularExpressionValidator(dotted, field));
        row->addWidget(field);
        return field;
    };
    ipFrom_ = addressField("ipFrom");
    row->addWidget(new QLabel("~", this));
    ipTo_ = addressField("ipTo");
    layout->addLayout(row);
    connect(ipRange_, &QCheckBox::toggled, this, &CSearchFilterDlg::UpdateIpRange);
}

void CSearchFilterDlg::ShowMacBoxes(const MacPrefixBoxes& texts) {
    for (size_t i = 0; i < kMacPrefixBoxes; ++i) {
        macBoxes_[i]->setText(Q(texts[i]));
    }
    UpdateMacBoxes();
}

MacPrefixBoxes CSearchFilterDlg::TypedMacBoxes() const {
    MacPrefixBoxes texts;
    for (size_t i = 0; i < kMacPrefixBoxes; ++i) {
        texts[i] = macBoxes_[i]->text().toStdString();
    }
    return texts;
}

void CSearchFilterDlg::OnMacBoxEdited(size_t box) {
    UpdateMacBoxes();
    if (box + 1 < kMacPrefixBoxes && macBoxes_[box]->text().size() == kDigitsPerBox) {
        macBoxes_[box + 1]->setFocus();
    }
}

void CSearchFilterDlg::UpdateMacBoxes() {
    // Emptying the fourth box clears the fifth and sixth; emptying the fifth clears the sixth.
    for (const size_t box : {kFourthBox, kFifthBox}) {
        if (macBoxes_[box]->text().isEmpty()) {
            for (size_t behind = box + 1; behind < kMacPrefixBoxes; ++behind) {
                macBoxes_[behind]->clear();
            }
        }
    }
    const bool on = mac_->isChecked();
    for (size_t i = 0; i < kMacPrefixBoxes; ++i) {
        // The first four boxes follow the checkbox alone; the fifth needs a filled fourth and the
        // sixth a filled fifth.
        const bool followsFilledBox = i < kFifthBox || !macBoxes_[i - 1]->text().isEmpty();
        macBoxes_[i]->setEnabled(on && followsFilledBox);
    }
}

void CSearchFilterDlg::UpdateIpRange() {
    ipFrom_->setEnabled(ipRange_->isChecked());
    ipTo_->setEnabled(ipRange_->isChecked());
}

std::optional<uint32_t> CSearchFilterDlg::TypedAddress(QLineEdit* field) {
    const auto address = ParseIpv4(field->text().toStdString());
    if (!address) {
        prompter_.Show(lang_.GetText("Message", "IpRangeError"), lang_.GetText("Message", "Error"),
                       IPrompter::Icon::Exclamation);
        field->setFocus();
    }
    return address;
}

void CSearchFilterDlg::accept() {
    // With the MAC filter off the default boxes are stored, so what was typed is not kept for the
    // next opening.
    MacPrefixBoxes boxes = DefaultMacPrefixBoxes();
    if (mac_->isChecked()) {
        boxes = TypedMacBoxes();
        if (!ValidMacBoxes(boxes)) {
            prompter_.Show(lang_.GetText("Message", "MacError"), kAppName, IPrompter::Icon::None);
            // On a bad prefix the boxes go back to the default and the dialog stays open.
            ShowMacBoxes(DefaultMacPrefixBoxes());
            return;
        }
    }
    uint32_t from = 0;
    uint32_t to = 0;
    if (ipRange_->isChecked()) {
        const auto typedFrom = TypedAddress(ipFrom_);
        // The second address is parsed only when the first one parsed, so a single OK shows at
        // most one error. Either failure keeps the dialog open.
        const auto typedTo = typedFrom ? TypedAddress(ipTo_) : std::nullopt;
        if (!typedTo) {
            return;
        }
        from = *typedFrom;
        to = *typedTo;
    }
    // Reached only after every check; an unchecked range stores 0 for both ends.
    settings_.macBoxes = boxes;
    settings_.filter.macFilterOn = mac_->isChecked();
    settings_.filter.macPrefix = Joined(boxes);
    settings_.filter.ipFilterOn = ipRange_->isChecked();
    settings_.filter.ipFrom = from;
    settings_.filter.ipTo = to;
    CConsistenceDlg::accept();
}

}  // namespace vistrel
