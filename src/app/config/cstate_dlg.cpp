/*
 * Builds a view of the loaded sets: a two-column grid with the read-only folder path in the first
 * row and the list of models in the second, each labelled from the StateDlg texts. Nothing is kept
 * after construction.
 */
#include "app/config/cstate_dlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include "app/common/qt_text.h"

namespace vistrel {

namespace {

constexpr const char* kSection = "StateDlg";

}  // namespace

CStateDlg::CStateDlg(const CLangIni& lang, const std::vector<std::string>& models,
                     const std::filesystem::path& folder, QWidget* parent)
    : CConsistenceDlg(parent) {
    setObjectName("stateDlg");
    setWindowTitle(Q(lang.GetText(kSection, "Title")));
    auto* layout = new QGridLayout(this);
    auto* path = new QLineEdit(Q(folder.string()), this);
    path->setObjectName("path");
    path->setReadOnly(true);
    path->setMinimumWidth(320);
    // Labels sit in column 0 and their widgets in column 1; the Model label is top-aligned so it
    // stays beside the first list entry.
    layout->addWidget(new QLabel(Q(lang.GetText(kSection, "Path")), this), 0, 0);
    layout->addWidget(path, 0, 1);
    auto* list = new QListWidget(this);
    list->setObjectName("models");
    for (const std::string& model : models) {
        list->addItem(Q(model));
    }
    layout->addWidget(new QLabel(Q(lang.GetText(kSection, "Model")), this), 1, 0, Qt::AlignTop);
    layout->addWidget(list, 1, 1);
}

}  // namespace vistrel
