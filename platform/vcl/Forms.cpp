/*
 * Puts top-level forms on Qt widgets and carries their keys, closes and modal waits. A key or a
 * close request reaches FormWidget, which passes it to the TForm it points back to: KeyPress turns
 * the key into a button click or the help handler, and Close ends a modal wait or puts the form
 * away. ShowModal shows the form through SetVisible and then waits for modalResult_ to leave
 * mrNone, served by the event loop or by the function SetModalAnswer stored. The border, icon and
 * style setters store their value and let ApplyWindowFlags work out the window anew.
 */
#include "platform/vcl/Forms.h"

#include "platform/vcl/NestedLoops.h"
#include "platform/vcl/QtEdge.h"
#include "platform/vcl/StdCtrls.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWidget>

#include <vector>

namespace {

// The window of a form: a close from the window manager goes through the form's Close.
class FormWidget : public QWidget {
public:
    // Set by the TForm constructor and cleared by its destructor. While it is null, keys fall
    // through to QWidget and closes do nothing.
    TForm* form = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Main and keypad Enter both become VK_RETURN. 0 marks a key the form does not answer,
        // which goes on to QWidget.
        const int key = event->key() == Qt::Key_Escape ? VK_ESCAPE
                        : event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
                            ? VK_RETURN
                        : event->key() == Qt::Key_F1 ? VK_F1
                                                     : 0;
        if (form && key) {
            form->KeyPress(key);
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        // Ignored first, so Qt does not close the window by itself; the form's Close decides
        // whether it hides, minimizes or stays.
        event->ignore();
        if (form)
            form->Close();
    }
};

QWidget* NewFormWidget() {
    EnsureQtApplication();
    return new FormWidget;
}

std::function<void(TForm&)>& ModalAnswer() {
    static std::function<void(TForm&)> answer;
    return answer;
}

// The area leaves out taskbars and may not start at 0, 0. Without a primary screen a fixed 800 by
// 600 area stands in, so centring still has numbers to work with.
QRect ScreenArea() {
    EnsureQtApplication();
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

// The buttons of the form's component tree, owners before the components they own.
void CollectButtons(TComponent* owner, std::vector<TButton*>& buttons) {
    for (int i = 0; i < owner->ComponentCount(); ++i) {
        if (auto* button = dynamic_cast<TButton*>(owner->Components(i)))
            buttons.push_back(button);
        CollectButtons(owner->Components(i), buttons);
    }
}

} // namespace

// Points at a function-local static, so nobody owns the pointer and it must not be deleted.
TApplication* Application = [] {
    static TApplication application;
    return &application;
}();

TScreen* Screen = [] {
    static TScreen screen;
    return &screen;
}();

void TApplication::ProcessMessages() {
    if (!HasQtApplication())
        return;
    TNestedLoop nested;
    QCoreApplication::processEvents();
}

int TScreen::Width() const {
    return ScreenArea().width();
}

int TScreen::Height() const {
    return ScreenArea().height();
}

void SetModalAnswer(std::function<void(TForm& form)> answer) {
    ModalAnswer() = std::move(answer);
}

bool ModalAnswerSet() {
    return static_cast<bool>(ModalAnswer());
}

// NewFormWidget runs before the base constructor and makes sure the Qt application exists, since
// Qt allows no widget without one.
TForm::TForm(TComponent* owner) : TControl(owner, NewFormWidget()) {
    static_cast<FormWidget*>(Handle())->form = this;
    // With the flag false and the window not yet shown, SetVisible(false) on a new form returns
    // early and does not run OnHide.
    visible_ = false;
    ApplyWindowFlags();
}

TForm::~TForm() {
    // Cuts the way back, so an event that reaches the widget during the rest of the destruction
    // cannot call into a half-destroyed form.
    if (auto* widget = static_cast<FormWidget*>(Handle()))
        widget->form = nullptr;
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
    borderStyle_ = style;
    ApplyWindowFlags();
}

void TForm::SetBorderIcons(int icons) {
    borderIcons_ = icons;
    ApplyWindowFlags();
}

void TForm::SetFormStyle(TFormStyle style) {
    formStyle_ = style;
    ApplyWindowFlags();
}

void TForm::KeyPress(int key) {
    if (key == VK_F1) {
        if (OnHelpKey)
            OnHelpKey(this);
        return;
    }
    std::vector<TButton*> buttons;
    CollectButtons(this, buttons);
    TButton* chosen = nullptr;
    for (TButton* button : buttons) {
        // Enter and Esc must not click a button the person could not click, so hidden and disabled
        // ones drop out before any choice is made.
        if (!button->Handle() || !button->Enabled() || !button->Visible())
            continue;
        // The first usable cancel button in tree order wins.
        if (key == VK_ESCAPE && button->Cancel)
            chosen = chosen ? chosen : button;
        // Replaces a default button found earlier, while the default below is taken only if
        // nothing is chosen yet. With a default OK and a focused Apply, Enter clicks Apply
        // whichever of the two comes first in the tree.
        if (key == VK_RETURN && (button->Focused() || button == ActiveControl))
            chosen = button;
        if (key == VK_RETURN && button->Default() && !chosen)
            chosen = button;
    }
    if (chosen)
        chosen->Click();
}

void SendKeyPress(TForm& form, int key) {
    form.KeyPress(key);
}

void TForm::SetBounds(int left, int top, int width, int height) {
    // A dialog border keeps the size fixed against the person, not against the program.
    const bool fixed = borderStyle_ == bsDialog && Handle()->isVisible();
    // A fixed size means equal minimum and maximum sizes, which would clamp the new size back to
    // the old one. The limits are lifted for the change and then pinned again at the size reached.
    if (fixed) {
        Handle()->setMinimumSize(0, 0);
        Handle()->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    TControl::SetBounds(left, top, width, height);
    if (fixed)
        Handle()->setFixedSize(Handle()->size());
}

// Builds the flags from the three stored fields each time, so the setters can be called in any
// order.
void TForm::ApplyWindowFlags() {
    const bool dialog = borderStyle_ == bsDialog;
    Qt::WindowFlags flags = dialog ? Qt::Dialog : Qt::Window;
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (borderStyle_ == bsNone)
        flags = Qt::Window | Qt::FramelessWindowHint;
    if (formStyle_ == fsStayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    if (borderIcons_ & biSystemMenu)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if ((borderIcons_ & biMinimize) && !dialog)
        flags |= Qt::WindowMinimizeButtonHint;
    if ((borderIcons_ & biMaximize) && !dialog)
        flags |= Qt::WindowMaximizeButtonHint;
    // setWindowFlags hides a visible window, so its state is read before and the window shown
    // again after. Going through Handle() rather than SetVisible keeps OnShow from running a
    // second time.
    const bool shown = Handle()->isVisible();
    Handle()->setWindowFlags(flags);
    if (shown)
        Handle()->show();
}

TWindowState TForm::WindowState() const {
    const Qt::WindowStates state = Handle()->windowState();
    // Tested first because Qt can report a window as minimized and maximized at once; such a
    // window counts as minimized.
    if (state & Qt::WindowMinimized)
        return wsMinimized;
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return wsMaximized;
    return wsNormal;
}

void TForm::SetWindowState(TWindowState state) {
    // Indexed by TWindowState, so the order must match wsNormal, wsMinimized, wsMaximized.
    const Qt::WindowStates states[] = {Qt::WindowNoState, Qt::WindowMinimized, Qt::WindowMaximized};
    Handle()->setWindowState(states[state]);
}

void TForm::SetVisible(bool visible) {
    // Returns only when the flag and the real window both agree with the request, so a window that
    // went out of step with visible_ is still put right.
    if (visible == visible_ && visible == Handle()->isVisible())
        return;
    visible_ = visible;
    if (visible) {
        // The show handler may size the form to its contents; it is centred as it will be.
        if (OnShow)
            OnShow(this);
        // On an area of 1920 by 1040 starting at 0, 0, a form of 400 by 300 goes to (1920 - 400) /
        // 2 = 760 and (1040 - 300) / 2 = 370.
        if (Position == poScreenCenter) {
            const QRect area = ScreenArea();
            Handle()->move(area.x() + (area.width() - Width()) / 2,
                           area.y() + (area.height() - Height()) / 2);
        }
        if (borderStyle_ == bsDialog)
            Handle()->setFixedSize(Handle()->size());
        Handle()->show();
        if (ActiveControl)
            ActiveControl->SetFocus();
    } else {
        Handle()->hide();
        if (OnHide)
            OnHide(this);
    }
}

TModalResult TForm::ShowModal() {
    // Cleared so the result of an earlier showing does not end this one at once.
    modalResult_ = mrNone;
    modal_ = true;
    {
        // Open before the show handler runs, and ended at once while a close waits.
        TNestedLoop nested([this] { modalResult_ = mrCancel; });
        if (modalResult_ == mrNone) {
            // Set before the window is shown, because Qt applies a change of modality only to a
            // hidden window. The reset below follows the hide for the same reason.
            Handle()->setWindowModality(Qt::ApplicationModal);
            SetVisible(true);
            WaitForModalResult();
        }
        // Cleared before hiding, so a Close called from OnHide no longer counts as modal and
        // cannot overwrite the result.
        modal_ = false;
        SetVisible(false);
        Handle()->setWindowModality(Qt::NonModal);
    }
    return modalResult_;
}

void TForm::WaitForModalResult() {
    // The OnShow handler may already have set a result, and then there is nothing to wait for.
    if (modalResult_ != mrNone)
        return;
    // Works on a copy, so the answer may itself call SetModalAnswer without destroying the
    // function that is running.
    if (const auto answer = ModalAnswer()) {
        answer(*this);
        if (modalResult_ == mrNone)
            modalResult_ = mrCancel;
    } else {
        QEventLoop loop;
        // Sleeps until events arrive and looks at the result after each batch, so a handler ends
        // the wait just by setting the result.
        while (modalResult_ == mrNone)
            loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

void TForm::Close() {
    // A form without an OnClose handler hides. caNone keeps a modal form waiting too, since the
    // result is then left alone.
    TCloseAction action = caHide;
    if (OnClose)
        OnClose(this, action);
    if (action == caNone)
        return;
    if (modal_)
        modalResult_ = mrCancel;
    else if (action == caMinimize)
        SetWindowState(wsMinimized);
    else
        Hide();
}

// Climbs by parent where a control has one and by owner otherwise, starting with the control
// itself. A form therefore gives itself, and null gives null.
TForm* GetParentForm(TControl* control) {
    for (TComponent* item = control; item;) {
        if (auto* form = dynamic_cast<TForm*>(item))
            return form;
        auto* asControl = dynamic_cast<TControl*>(item);
        item = asControl && asControl->Parent() ? asControl->Parent() : item->Owner();
    }
    return nullptr;
}

bool SaveFormImage(TForm* form, const std::string& pngPath) {
    return SaveWindowImage(form->Handle(), pngPath);
}
