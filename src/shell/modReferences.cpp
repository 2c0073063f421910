/*
 * Fills the References sub-menu from the database and opens the document behind a chosen element.
 * An element is known by its 1-based position: its click passes that index to mnuRef_Click, which
 * reads the tag stored there and looks the source up again. Opening the maintenance list is
 * followed by a rebuild, so that changed sources show up in the menu.
 */
#include "shell/modReferences.h"

#include "core/Globals.h"
#include "core/Module1.h"
#include "data/modDBFunctions.h"
#include "core/modErrorHandling.h"
#include "data/modRecordSetFunctions.h"
#include "shell/modCallForms.h"
#include "data/RuntimeError.h"
#include "platform/UiSeam.h"

#include <QAction>
#include <QMenu>

namespace tavrel {

namespace {

const QString kReferencesModule = QStringLiteral("frmMain");
const QString kReferenceElementName = QStringLiteral("mnuRef");

void fillReferenceElement(QAction* element, Recordset& rs) {
    element->setText(NullToString(rs[QStringLiteral("ReferenceDescription")].Value()));
    element->setData(NullToString(rs[QStringLiteral("ReferenceSourceID")].Value()));
    element->setVisible(true);
    element->setEnabled(true);
}

QAction* addReferenceElement(QMenu* referenceMenu) {
    QAction* element = referenceMenu->addAction(QString());
    element->setObjectName(kReferenceElementName);
    // Counted after the action is appended, so it is the element's 1-based position: added to a
    // menu of two, it gets 3. It stays right because a rebuild removes everything behind the first
    // element and appends anew.
    const int index = int(referenceMenu->actions().size());
    QObject::connect(element, &QAction::triggered, referenceMenu,
                     [referenceMenu, index] { mnuRef_Click(referenceMenu, index); });
    return element;
}

} // namespace

void Load_References(QMenu* referenceMenu) {
    RunGuarded(kReferencesModule, QStringLiteral("Load_References"), [referenceMenu] {
        RecordsetVar rs;
        OpenRecordset(rs, {});
        rs->Open(QStringLiteral("select * from ReferenceSources where   OrgID = $1 order by ReferenceDescription "),
                 {gOrgID});

        // Element 1 stays; the rest belong to the previous build.
        QList<QAction*> elements = referenceMenu->actions();
        // The list is a copy, so deleting an action, which also takes it out of the menu, does not
        // shift the positions still to be visited. With three actions, those at 2 and 1 go and the
        // one at 0 stays.
        for (qsizetype i = elements.size() - 1; i >= 1; --i) delete elements.at(i);
        QAction* first = elements.isEmpty() ? addReferenceElement(referenceMenu) : elements.first();

        QAction* subMenu = referenceMenu->menuAction();
        // With no rows the first element keeps its old caption and tag; it is the sub-menu's own
        // action that is hidden and disabled.
        if (rs->eof()) {
            subMenu->setEnabled(false);
            subMenu->setVisible(false);
        } else {
            subMenu->setVisible(true);
            subMenu->setEnabled(true);
            fillReferenceElement(first, *rs);
            // The first row already went to the kept element, so the loop steps on before it adds
            // one. Three rows give that element plus new ones at 2 and 3.
            for (rs->MoveNext(); !rs->eof(); rs->MoveNext()) fillReferenceElement(addReferenceElement(referenceMenu), *rs);
        }
        CloseRecordset(rs);
    });
}

void mnuRef_Click(QMenu* referenceMenu, int index) {
    RunGuarded(kReferencesModule, QStringLiteral("mnuRef_Click"), [referenceMenu, index] {
        const QList<QAction*> elements = referenceMenu->actions();
        if (index < 1 || index > elements.size()) raiseError(err::SubscriptOutOfRange);
        // toLongLong turns empty or non-numeric text into 0, so such a tag searches for source 0.
        const QString tag = elements.at(index - 1)->data().toString();

        RecordsetVar rs;
        OpenRecordset(rs, {});
        // The tag is our own number; a bound number keeps anything else out of the statement.
        rs->Open(QStringLiteral("select * from ReferenceSources where   ReferenceSourceID = $1"), {tag.toLongLong()});
        if (rs->eof()) {
            CloseRecordset(rs);
            MsgBox(QStringLiteral("Location of reference source could not be found."), vbOKOnly,
                   QStringLiteral("Warning Message"));
            return;
        }
        // The location is copied out before the recordset is closed, and only the opening of the
        // document lies inside the try; database errors go on to RunGuarded.
        const QString location = NullToString((*rs)[QStringLiteral("ReferenceLocation")].Value());
        CloseRecordset(rs);
        try {
            OpenExternalDocument(location, QString());
        } catch (const RuntimeError& e) {
            // A moved or unreachable document is the user's to report, not a reason to end the program.
            MsgBox(e.description(), vbOKOnly | vbExclamation, QStringLiteral("Warning Message"));
        }
    });
}

void mnuReferenceSources_Click(QMenu* referenceMenu) {
    // The program keeps the reference sources in its own list screen; the dispatcher asks its level.
    Call_Form(QStringLiteral("frmReferencesList"));
    Load_References(referenceMenu);
}

} // namespace tavrel
