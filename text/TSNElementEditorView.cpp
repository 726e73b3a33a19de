/*
 * Provides the full-screen text-editing overlay and its helpers. make registers for keyboard frame
 * changes, then builds the blur, a container pinned to the top, the input text view that fills it,
 * and the done accessory button. startElementEditing loads a text element into the input. The
 * keyboard observer shrinks the container to the space above the keyboard, and configureTextInsets
 * positions the text within it. donePressed can be reached from the button, from Return with
 * Control or Super, or through cancelPressed on Escape; it writes the trimmed text back, removes
 * the overlay and calls the completion once.
 */
#include "text/TSNElementEditorView.h"

#include "editor/UIButton+TSNElements.h"
#include "text/TSNDefaultElementText.h"
#include "text/TSNTextElementView.h"
#include "ui/UIColor+TSNColors.h"

#include "platform/kit/ConstraintMaker.h"
#include "platform/kit/Device.h"
#include "platform/kit/Screen.h"
#include "platform/kit/Transaction.h"
#include "platform/typeset/FontRegistry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string_view>

namespace {

constexpr double kPhoneFontSize = 47;
constexpr double kPadFontSize = 39;
constexpr double kIPhoneDoneHeight = 55;
constexpr double kOtherDoneHeight = 65;
constexpr double kDefaultKeyboardDuration = 0.25;

// Strips ASCII whitespace from both ends and keeps inner line breaks; an all-blank string gives an
// empty result.
std::string trimmed(std::string_view text) {
    const auto isBlank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    // The end > begin test stops where the first loop stopped, so the two scans never cross.
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

// An exact zero test, used to detect a missing keyboard frame.
bool isZeroRect(const gfx::Rect& rect) {
    return rect.origin.x == 0 && rect.origin.y == 0 && rect.size.width == 0 &&
           rect.size.height == 0;
}

} // namespace

// --- TSNInputTextView ----------------------------------------------------------------------

std::shared_ptr<TSNInputTextView> TSNInputTextView::make() {
    return std::make_shared<TSNInputTextView>();
}

void TSNInputTextView::keyDown(const kit::KeyEvent& event) {
    if (m_keyHandler) {
        // Keeps the view alive and calls a copy of the handler, so the handler may release the
        // view or replace itself; when it returns true, the key is not passed on.
        const auto keep = std::static_pointer_cast<TSNInputTextView>(sharedView());
        const KeyHandler handler = m_keyHandler;
        if (handler(event)) {
            return;
        }
    }
    kit::TextView::keyDown(event);
}

double tsn_inputTextFontSize() {
    return kit::Device::current().userInterfaceIdiom() == kit::UserInterfaceIdiom::Pad
               ? kPadFontSize
               : kPhoneFontSize;
}

// Builds the input: white, centred text on a clear background with a dark keyboard and no
// autocorrection or spell checking, in Roboto-Regular at 39 points on a pad and 47 elsewhere.
std::shared_ptr<TSNInputTextView> tsn_inputTextView() {
    auto textView = TSNInputTextView::make();
    textView->setTintColor(tsn_defaultTintColor());
    textView->setBackgroundColor(gfx::Color::clear());
    textView->setOpaque(false);
    textView->setTextColor(gfx::Color::white());
    textView->setKeyboardAppearance(kit::KeyboardAppearance::Dark);
    textView->setAutocorrectionType(kit::TextAutocorrectionType::No);
    textView->setSpellCheckingType(kit::TextSpellCheckingType::No);
    textView->setTextAlignment(typeset::TextAlignment::Center);
    textView->setFont(typeset::FontRegistry::shared().font("Roboto-Regular", tsn_inputTextFontSize()));
    return textView;
}

gfx::Rect tsn_getRectFromKeyboardNotification(const kit::View& view,
                                              const base::Notification& notification) {
    // Returns a zero rect when the notification has no end frame; a zero end frame falls back to
    // the begin frame if one is present.
    const gfx::Rect* end = notification.value<gfx::Rect>(kit::kKeyboardFrameEndUserInfoKey);
    if (!end) {
        return {};
    }
    gfx::Rect frame = *end;
    if (isZeroRect(frame)) {
        if (const auto* begin = notification.value<gfx::Rect>(kit::kKeyboardFrameBeginUserInfoKey)) {
            frame = *begin;
        }
    }
    // Screen points are the window's points here; bring the frame into the view's space.
    return view.window() ? view.convertRectFrom(frame, nullptr) : frame;
}

double tsn_keyboardAnimationDurationWithNotification(const base::Notification& notification) {
    const double* duration = notification.value<double>(kit::kKeyboardAnimationDurationUserInfoKey);
    // A missing or non-positive duration becomes 0.25 seconds.
    const double value = duration ? static_cast<float>(*duration) : 0.0;
    return value > 0 ? value : kDefaultKeyboardDuration;
}

// --- TSNElementEditorView ------------------------------------------------------------------

std::shared_ptr<TSNElementEditorView> TSNElementEditorView::make() {
    auto view = std::make_shared<TSNElementEditorView>();
    std::weak_ptr<TSNElementEditorView> weakView = view;
    // The observer captures only a weak pointer, and the destructor removes it, so a notification
    // never acts on a destroyed overlay.
    view->m_keyboardObserver = base::NotificationCenter::defaultCenter().addObserver(
        kit::kKeyboardWillChangeFrameNotification, nullptr,
        [weakView](const base::Notification& notification) {
            if (const auto self = weakView.lock()) {
                self->changeFrameKeyboard(notification);
            }
        });
    // The order matters: the text view goes into the container, and the done button is attached to
    // the text view.
    view->setupTransluency();
    view->setupEditorContainer();
    view->setupInputTextView();
    view->setupDone();
    return view;
}

TSNElementEditorView::TSNElementEditorView() {
    setUserInteractionEnabled(true);
    setOpaque(false);
}

TSNElementEditorView::~TSNElementEditorView() {
    // An id of 0 means no observer was added.
    if (m_keyboardObserver != 0) {
        base::NotificationCenter::defaultCenter().removeObserver(m_keyboardObserver);
    }
}

void TSNElementEditorView::setupTransluency() {
    m_translucencyView = kit::VisualEffectView::make(kit::BlurEffectStyle::Dark);
    m_translucencyView->setUserInteractionEnabled(false);
    addSubview(m_translucencyView);
    const auto self = sharedView();
    kit::makeConstraints(*m_translucencyView,
                         [&](kit::ConstraintMaker& make) { make.edges().equalTo(self); });
}

void TSNElementEditorView::setupEditorContainer() {
    m_editorContainer = kit::View::make();
    m_editorContainer->setOpaque(false);
    addSubview(m_editorContainer);
    const auto self = sharedView();
    // The container starts as tall as the screen; layoutWithKeyboardFrame later changes this
    // height constraint.
    const double screenHeight = kit::Screen::main().bounds().size.height;
    const auto constraints = kit::remakeConstraints(*m_editorContainer, [&](kit::ConstraintMaker& make) {
        make.top().equalTo(self);
        make.centerX().equalTo(self);
        make.width().equalTo(self);
        make.height().equalTo(screenHeight);
    });
    // The height constraint is the fourth one made; if the maker returns any other count, no
    // height is kept and keyboard changes leave the container as it is.
    m_containerHeight = constraints.size() == 4 ? constraints[3] : nullptr;
}

void TSNElementEditorView::setupInputTextView() {
    m_inputTextView = tsn_inputTextView();
    std::weak_ptr<TSNElementEditorView> weakSelf =
        std::static_pointer_cast<TSNElementEditorView>(sharedView());
    m_inputTextView->setKeyHandler([weakSelf](const kit::KeyEvent& event) {
        const auto self = weakSelf.lock();
        return self && self->handleKey(event);
    });
    m_editorContainer->addSubview(m_inputTextView);
    const auto container = m_editorContainer;
    kit::makeConstraints(*m_inputTextView,
                         [&](kit::ConstraintMaker& make) { make.edges().equalTo(container); });
}

void TSNElementEditorView::setupDone() {
    m_doneButton = tsn_inputDoneButton();
    // The height is 55 points when the device model is "iPhone" and 65 otherwise.
    const double height =
        kit::Device::current().model() == "iPhone" ? kIPhoneDoneHeight : kOtherDoneHeight;
    m_doneButton->setFrame(gfx::Rect(0, 0, 1, height));
    std::weak_ptr<TSNElementEditorView> weakSelf =
        std::static_pointer_cast<TSNElementEditorView>(sharedView());
    m_doneButton->addAction(kit::ControlEvents::TouchUpInside, [weakSelf](kit::Control&, kit::ControlEvents) {
        if (const auto self = weakSelf.lock()) {
            self->donePressed();
        }
    });
    m_inputTextView->setInputAccessoryView(m_doneButton);
}

bool TSNElementEditorView::handleKey(const kit::KeyEvent& event) {
    // Only key presses are handled; key releases pass through.
    if (!event.down) {
        return false;
    }
    // Keys are left alone while marked text is being composed, so Escape and Return then go on to
    // the text view.
    if (event.key == kit::Key::Escape && !m_inputTextView->markedTextRange()) {
        cancelPressed();
        return true;
    }
    if (event.key == kit::Key::Return && (event.modifiers.control || event.modifiers.super) &&
        !m_inputTextView->markedTextRange()) {
        donePressed();
        return true;
    }
    return false;
}

void TSNElementEditorView::presentInView(const std::shared_ptr<kit::View>& view) {
    if (!view) {
        return;
    }
    view->addSubview(sharedView());
    // Pins the overlay to every edge of the host and lays the host out at once, so the frame is
    // known.
    kit::makeConstraints(*this, [&](kit::ConstraintMaker& make) { make.edges().equalTo(view); });
    view->layoutIfNeeded();
}

std::shared_ptr<TSNTextElementView> TSNElementEditorView::textElementToEdit() const {
    // Only an element whose type() is 1 is cast and edited.
    if (!m_elementToEdit || m_elementToEdit->type() != 1) {
        return nullptr;
    }
    return std::dynamic_pointer_cast<TSNTextElementView>(m_elementToEdit);
}

void TSNElementEditorView::startElementEditing(const std::shared_ptr<TSNDrawableElementView>& element) {
    m_elementToEdit = element;
    const auto textElement = textElementToEdit();
    // Any other element finishes at once, and the completion receives it unchanged.
    if (!textElement) {
        donePressed();
        return;
    }
    m_originalText = textElement->text();
    // The default text is cleared so the user starts from empty; m_firstElementEditing lets
    // donePressed restore it if the edited element is not valid.
    if (textElement->text() == TSNDefaultElementText()) {
        textElement->setText("");
        m_firstElementEditing = true;
    }
    // Keeps the input's font size but takes the element's font name.
    m_inputTextView->setFont(typeset::FontRegistry::shared().font(
        textElement->content().fontName, m_inputTextView->font().size()));
    m_inputTextView->setText(textElement->text());
    m_inputTextView->becomeFirstResponder();
    layoutIfNeeded();
    // Insets are set inside a transaction with actions disabled, so the first positioning is not
    // animated.
    kit::Transaction::begin();
    kit::Transaction::setDisableActions(true);
    configureTextInsets();
    kit::Transaction::commit();
}

void TSNElementEditorView::donePressed() {
    // m_done makes any second call, such as the button plus a key or a cancel after done, do
    // nothing.
    if (m_done) {
        return;
    }
    m_done = true;
    // The overlay removes itself from its superview below; keep it alive to the end.
    const auto keepAlive = sharedView();
    if (const auto textElement = textElementToEdit()) {
        textElement->setText(trimmed(m_inputTextView->text()));
        if (!textElement->isValid() && m_firstElementEditing) {
            textElement->setText(TSNDefaultElementText());
        }
    }
    removeFromSuperview();
    if (m_completion) {
        const Completion completion = m_completion;
        // Calls a copy, so the completion may reset m_completion; it receives the element even
        // when that element is not text.
        completion(m_elementToEdit);
    }
    m_inputTextView->resignFirstResponder();
}

void TSNElementEditorView::cancelPressed() {
    if (m_done) {
        return;
    }
    // Restores the text from before editing, or empty if that was the default text, then finishes
    // through donePressed, so an invalid first edit still gets the default text back.
    m_inputTextView->setText(m_originalText == TSNDefaultElementText() ? "" : m_originalText);
    donePressed();
}

void TSNElementEditorView::changeFrameKeyboard(const base::Notification& notification) {
    layoutWithKeyboardFrame(tsn_getRectFromKeyboardNotification(*this, notification));
}

void TSNElementEditorView::layoutWithKeyboardFrame(const gfx::Rect& keyboardFrame) {
    // The container reaches down to the keyboard's top edge or the overlay's bottom, whichever is
    // higher; an overlay from 0 to 800 with a keyboard top at 500 gives a height of 500. A zero or
    // non-finite keyboard frame keeps the full height.
    const double overlayBottom = frame().origin.y + frame().size.height;
    double height = overlayBottom;
    if (!isZeroRect(keyboardFrame) && std::isfinite(keyboardFrame.origin.y)) {
        height = std::min(keyboardFrame.origin.y, overlayBottom);
    }
    // A keyboard frame above the overlay clamps the height to 0.
    height = std::max(height, 0.0);
    if (m_containerHeight) {
        m_containerHeight->setConstant(height);
    }
    layoutIfNeeded();
    kit::Transaction::begin();
    kit::Transaction::setDisableActions(true);
    configureTextInsets();
    kit::Transaction::commit();
}

void TSNElementEditorView::configureTextInsets() {
    const double H = m_inputTextView->bounds().size.height;
    const double h = m_inputTextView->font().lineHeight();
    const double width = m_inputTextView->bounds().size.width;
    const double c = m_inputTextView->sizeThatFits(gfx::Size(width, FLT_MAX)).height;
    // H is the input's height, h one line's height and c the fitted text height. The inset is half
    // of H less one line, and the offset is the inset plus c minus H; for H 400, h 50 and c 60,
    // that gives an inset of 150 and an offset y of -190.
    const double inset = std::max(H / 2 - h, 0.0);
    m_inputTextView->setContentInset(gfx::EdgeInsets{inset, 0, inset, 0});
    m_inputTextView->setContentOffset(gfx::Point(0, inset + (c - H)));
}
