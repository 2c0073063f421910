/*
 * Runs a piece of work over and over until it gets through without meeting an unanswered question.
 * During a run the UI seam is swapped for one that replays the answers gathered so far; the first
 * question without one is thrown out of the work, put to the user through the outer seam, and its
 * answer added before the next run. The answer list lives across the runs, the seam for one run
 * only, so the work must bear being started again from the top.
 */
#include "core/AskedBeforeHolding.h"

#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"
#include "platform/UiSeam.h"

#include <QDialog>
#include <QScopeGuard>
#include <optional>
#include <vector>

namespace tavrel {

namespace {
// A question and the answer it was given.
struct Asked {
    enum class Kind { Message, Input, Secret, Choice };
    Kind kind = Kind::Message;
    QString prompt;
    QString title;
    QString defaultText;
    int buttons = 0;
    MsgBoxResult button = vbOK;
    std::optional<QString> text;
    QVariant choice;
    int code = 0;

    // The answer fields stay out of the comparison, since a question just asked has none yet.
    bool sameQuestion(const Asked& other) const {
        return kind == other.kind && prompt == other.prompt && title == other.title &&
               defaultText == other.defaultText && buttons == other.buttons;
    }
};

// Unwinds the work to ask a question with nothing held. Deliberately no
// std::exception: no guard on the way takes it for an error.
struct AskFirst {
    Asked question;
    // Set for a choice screen only; it is shown after the work has unwound, so the screen must
    // outlive that unwinding.
    QDialog* screen = nullptr;
};

// The seam while the work runs: questions answered before are answered again
// in order; a new one unwinds the work.
class AnsweringSeam : public UiSeam {
public:
    AnsweringSeam(UiSeam& outer, std::vector<Asked>& answers) : mOuter(outer), mAnswers(answers) {}

    MsgBoxResult MsgBox(const QString& prompt, int buttons, const QString& title) override {
        Asked q;
        q.prompt = prompt;
        q.buttons = buttons;
        q.title = title;
        return take(q).button;
    }
    std::optional<QString> InputBox(const QString& prompt, const QString& title, const QString& defaultText) override {
        Asked q;
        q.kind = Asked::Kind::Input;
        q.prompt = prompt;
        q.title = title;
        q.defaultText = defaultText;
        return take(q).text;
    }
    std::optional<QString> InputSecret(const QString& prompt, const QString& title) override {
        Asked q;
        q.kind = Asked::Kind::Secret;
        q.prompt = prompt;
        q.title = title;
        return take(q).text;
    }
    int ShowModal(QDialog& screen) override {
        auto* choice = dynamic_cast<ChoiceScreen*>(&screen);
        // A screen that is no choice is not remembered, so it shows again when a later question
        // restarts the work.
        if (!choice) return mOuter.ShowModal(screen);
        Asked q;
        q.kind = Asked::Kind::Choice;
        q.prompt = choice->choiceText();
        const Asked& answer = take(q, &screen);
        choice->setChoice(answer.choice);
        return answer.code;
    }
    QString GetOpenFileName(const FileDialogRequest& request) override { return mOuter.GetOpenFileName(request); }
    QString GetSaveFileName(const FileDialogRequest& request) override { return mOuter.GetSaveFileName(request); }
    QString GetExistingDirectory(const FileDialogRequest& request) override {
        return mOuter.GetExistingDirectory(request);
    }
    bool ChoosePrinter(QPrinter& printer) override { return mOuter.ChoosePrinter(printer); }
    [[noreturn]] void EndProgram(int exitCode) override {
        mOuter.EndProgram(exitCode);
        std::abort();
    }

private:
    // With answers A, B and a run that asks A then C, A is replayed, C does not match B, B is
    // dropped and C is thrown; the caller then appends C, so its answer lands at the position
    // where the next run looks for it.
    const Asked& take(const Asked& q, QDialog* screen = nullptr) {
        if (mNext < mAnswers.size() && mAnswers[mNext].sameQuestion(q)) return mAnswers[mNext++];
        // The work went another way: the answers after this point no longer apply.
        mAnswers.resize(mNext);
        throw AskFirst{q, screen};
    }

    UiSeam& mOuter;
    std::vector<Asked>& mAnswers;
    size_t mNext = 0;
};

constexpr int kMostRounds = 8;
} // namespace

void AskedBeforeHolding(const std::function<void()>& work) {
    std::vector<Asked> answers;
    UiSeam& outer = ui();
    for (int round = 1;; ++round) {
        std::optional<AskFirst> pending;
        {
            AnsweringSeam seam(outer, answers);
            setUi(&seam);
            // Declared after the seam, so it runs first on leaving the block: the outer seam is
            // back before this one is destroyed, whether the work returned, asked or failed.
            const auto back = qScopeGuard([&outer] { setUi(&outer); });
            try {
                work();
                return;
            } catch (AskFirst& asked) {
                pending = std::move(asked);
            }
        }
        // Rounds 1 to 7 can add an answer apiece; the eighth has to finish on those, and a
        // question still open there raises this error instead of being asked.
        if (round == kMostRounds)
            throw RuntimeError(dberr::ChangedElsewhere,
                               QStringLiteral("Nothing was saved: what this asked about kept changing at another "
                                              "workstation while it was asked.  Try again."),
                               QStringLiteral("AskedBeforeHolding"));
        Asked q = pending->question;
        switch (q.kind) {
        case Asked::Kind::Message: q.button = outer.MsgBox(q.prompt, q.buttons, q.title); break;
        case Asked::Kind::Input: q.text = outer.InputBox(q.prompt, q.title, q.defaultText); break;
        case Asked::Kind::Secret: q.text = outer.InputSecret(q.prompt, q.title); break;
        case Asked::Kind::Choice:
            q.code = outer.ShowModal(*pending->screen);
            q.choice = dynamic_cast<ChoiceScreen&>(*pending->screen).choice();
            break;
        }
        answers.push_back(std::move(q));
    }
}

} // namespace tavrel
