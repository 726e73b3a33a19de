/*
 * Builds the photo access settings screen and carries each change the user makes into the stored
 * permissions. Segment actions, the buttons and Return in the folder field call setAccessAllowed,
 * setCameraAllowed or applyLibraryFolder. Each one stores the value if it differs and logs it, and
 * photo and folder changes also post the end-of-authorization notification. Then refresh() reads
 * the stored values back into the controls. RootView calls layout() on every layout pass, which
 * places each part by frame from the top down. checkFolder is static and reads only the file
 * system, so its folder rules work without a view.
 */
#include "photos/TSNPhotoPermissionsViewController.h"

#include "photos/VXRPhotoLibrary.h"
#include "platform/base/AppFolders.h"
#include "platform/base/Localization.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/base/NotificationCenter.h"
#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "platform/kit/SegmentedControl.h"
#include "platform/sys/Camera.h"
#include "platform/sys/PhotoPermissions.h"
#include "platform/typeset/Font.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <system_error>

namespace {

// Category for every info line this screen logs.
constexpr std::string_view kTSNPhotoPermissionsViewControllerLog = "photos.permissions";
// Horizontal inset on both sides, in points; layout subtracts it twice from the view's width.
constexpr double kMargin = 20;
constexpr double kTop = 40;

const gfx::Color kBackground(0.95, 0.95, 0.96);
const gfx::Color kText(0.1, 0.1, 0.1);
const gfx::Color kSecondaryText(0.4, 0.4, 0.42);
const gfx::Color kError(0.85, 0.1, 0.1);
const gfx::Color kAccent(0, 0.48, 1);

// Wraps a path in curly quotes for messages, e.g. /tmp becomes “/tmp”.
std::string quoted(const std::filesystem::path& path) {
    return "\u201C" + path.string() + "\u201D";
}

// Strips only space, tab, newline and carriage return from both ends, e.g. "  /a \n" gives "/a".
// An all-blank text leaves begin past end, so the result is empty.
std::string trimmed(const std::string& text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
    const auto end = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
    return begin < end ? std::string(begin, end) : std::string();
}

// Line count 0 together with layout's sizeThatFits at full width gives each label the height of
// its wrapped text.
std::shared_ptr<kit::Label> makeLabel(double size, const gfx::Color& color, bool bold = false) {
    auto label = kit::Label::make();
    label->setFont(typeset::Font::named(bold ? "Roboto-Bold" : "Roboto-Regular", size));
    label->setTextColor(color);
    label->setNumberOfLines(0);
    return label;
}

std::shared_ptr<kit::Button> makeButton(const std::string& title) {
    auto button = kit::Button::make();
    button->setTitle(title);
    button->setTitleColor(kAccent);
    // Pressed titles show the accent at 40% alpha.
    button->setTitleColor(kAccent.withAlpha(0.4), kit::ControlState::Highlighted);
    button->titleLabel()->setFont(typeset::Font::named("Roboto-Regular", 16));
    return button;
}

/// Allow / Don't Allow; a chosen segment calls `answer` with whether it allows.
std::shared_ptr<kit::SegmentedControl> makeAnswerControl(std::function<void(bool)> answer) {
    // Segment order must match kAllowSegment (0) and kDenySegment (1), so Allow comes first.
    auto control =
        kit::SegmentedControl::make({base::localized("Allow"), base::localized("Don't Allow")});
    control->setTintColor(kAccent);
    control->addAction(kit::ControlEvents::ValueChanged,
                       [answer = std::move(answer)](kit::Control& sender, kit::ControlEvents) {
                           const int index =
                               static_cast<kit::SegmentedControl&>(sender).selectedSegmentIndex();
                           // A change to no segment is ignored rather than read as Don't Allow.
                           if (index != kit::SegmentedControl::kNoSegment) {
                               answer(index == TSNPhotoPermissionsViewController::kAllowSegment);
                           }
                       });
    return control;
}

/// Shows a stored answer: Allow, Don't Allow (also for a restricted one) or no segment.
void showAnswer(kit::SegmentedControl& control, sys::AuthorizationStatus status) {
    // Restricted shows as Don't Allow because the control has only two segments.
    switch (status) {
    case sys::AuthorizationStatus::Authorized:
        control.setSelectedSegmentIndex(TSNPhotoPermissionsViewController::kAllowSegment);
        break;
    case sys::AuthorizationStatus::Denied:
    case sys::AuthorizationStatus::Restricted:
        control.setSelectedSegmentIndex(TSNPhotoPermissionsViewController::kDenySegment);
        break;
    case sys::AuthorizationStatus::NotDetermined:
        control.setSelectedSegmentIndex(kit::SegmentedControl::kNoSegment);
        break;
    }
}

} // namespace

/// Lays the parts out by frames whenever its size changes.
class TSNPhotoPermissionsViewController::RootView : public kit::View {
public:
    // Held weakly because the controller keeps this view after setView, so a strong link would
    // form a cycle.
    explicit RootView(std::weak_ptr<TSNPhotoPermissionsViewController> controller)
        : m_controller(std::move(controller)) {}

    void layoutSubviews() override {
        kit::View::layoutSubviews();
        // Once the controller is gone, only the base layout runs.
        if (const auto controller = m_controller.lock()) {
            controller->layout();
        }
    }

private:
    std::weak_ptr<TSNPhotoPermissionsViewController> m_controller;
};

std::shared_ptr<TSNPhotoPermissionsViewController>
TSNPhotoPermissionsViewController::make(std::shared_ptr<sys::PhotoPermissions> permissions,
                                        std::shared_ptr<sys::CameraPermissions> camera) {
    return std::make_shared<TSNPhotoPermissionsViewController>(std::move(permissions),
                                                               std::move(camera));
}

// Null arguments fall back to the shared application stores, so make() with its defaults acts on
// the application's own permissions.
TSNPhotoPermissionsViewController::TSNPhotoPermissionsViewController(
    std::shared_ptr<sys::PhotoPermissions> permissions,
    std::shared_ptr<sys::CameraPermissions> camera)
    : m_permissions(permissions ? std::move(permissions) : sys::PhotoPermissions::shared()),
      m_camera(camera ? std::move(camera) : sys::CameraPermissions::shared()) {
    // Set before the view loads because loadView copies title() into the title label.
    setTitle(base::localized("Photo Access"));
}

TSNPhotoPermissionsViewController::~TSNPhotoPermissionsViewController() = default;

// --- Folder check -------------------------------------------------------------------------------

TSNPhotoPermissionsViewController::FolderCheck
TSNPhotoPermissionsViewController::checkFolder(const std::string& text) {
    // Steps are trim, expand "~", require an absolute path, normalize, then require an existing,
    // readable directory; the first failure returns with only error set.
    FolderCheck check;
    const std::string entered = trimmed(text);
    if (entered.empty()) {
        check.error = base::localized("Enter the full path of a folder.");
        return check;
    }
    std::filesystem::path path;
    // "~/Pictures" becomes home/"Pictures". A bare "~" appends an empty path to home, which leaves
    // a trailing separator that the step below removes. "~user" is not expanded and fails as
    // relative.
    if (entered == "~" || entered.rfind("~/", 0) == 0) {
        path = base::AppFolders::home() / entered.substr(std::min<std::size_t>(2, entered.size()));
    } else {
        path = entered;
    }
    // Relative text such as "Pictures" is refused here.
    if (!path.is_absolute()) {
        check.error = base::localized("Enter a full path, starting with / or ~/.");
        return check;
    }
    // Collapses "." and ".." without touching the disk: "/a/./b/../c/" becomes "/a/c/", and the
    // next step turns it into "/a/c". The root "/" has no relative path, so it keeps its
    // separator.
    path = path.lexically_normal();
    if (path.has_relative_path() && !path.has_filename()) {
        path = path.parent_path(); // no trailing separator
    }
    std::error_code error;
    // The error_code overload turns an unreachable path into a message instead of throwing.
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) {
        check.error = base::localized("The folder") + " " + quoted(path) + " " +
                      base::localized("does not exist.");
        return check;
    }
    if (!std::filesystem::is_directory(status)) {
        check.error = quoted(path) + " " + base::localized("is not a folder.");
        return check;
    }
    // Needs both read (list) and execute (enter) permission for the process's real user.
    if (::access(path.c_str(), R_OK | X_OK) != 0) {
        check.error = base::localized("The folder") + " " + quoted(path) + " " +
                      base::localized("cannot be read.");
        return check;
    }
    // folder is set only when every check passed, and error then stays empty.
    check.folder = path;
    return check;
}

// --- Changes ------------------------------------------------------------------------------------

void TSNPhotoPermissionsViewController::setAccessAllowed(bool allowed) {
    // Stores and announces only when the answer changes, so choosing the same segment again
    // neither logs nor posts. refresh always runs so the control shows the stored answer.
    TSN_ASSERT_MAIN_THREAD();
    const auto status =
        allowed ? sys::AuthorizationStatus::Authorized : sys::AuthorizationStatus::Denied;
    // Compared with storedStatus, the same value the control shows, not with status(), which the
    // status line describes.
    if (m_permissions->storedStatus() != status) {
        m_permissions->setStatus(status);
        base::Log::info(kTSNPhotoPermissionsViewControllerLog, allowed ? "photo access allowed in the settings"
                                              : "photo access refused in the settings");
        // Posted after storing so observers that read the permissions see the new answer.
        announceChange();
    }
    refresh();
}

void TSNPhotoPermissionsViewController::setCameraAllowed(bool allowed) {
    TSN_ASSERT_MAIN_THREAD();
    const auto status =
        allowed ? sys::AuthorizationStatus::Authorized : sys::AuthorizationStatus::Denied;
    // Camera changes post no notification.
    if (m_camera->status() != status) {
        m_camera->setStatus(status);
        base::Log::info(kTSNPhotoPermissionsViewControllerLog, allowed ? "camera access allowed in the settings"
                                              : "camera access refused in the settings");
    }
    refresh();
}

bool TSNPhotoPermissionsViewController::applyLibraryFolder(const std::string& text) {
    TSN_ASSERT_MAIN_THREAD();
    const FolderCheck check = checkFolder(text);
    // The error label exists only after the view loads, and this may be called before the screen
    // was shown.
    loadViewIfNeeded();
    if (!check.folder) {
        // Appends the folder still in use, e.g. "… does not exist. The library stays in “/old”."
        m_errorLabel->setText(check.error + " " + base::localized("The library stays in") + " " +
                              quoted(m_permissions->libraryFolder()) + ".");
        // The error's height moves every part below it, so a new layout pass is needed.
        view()->setNeedsLayout();
        return false;
    }
    // An empty error gets height 0 in layout.
    m_errorLabel->setText({});
    // Compares the normalized path from checkFolder, so "/a/c/" matches a stored "/a/c" and
    // nothing is stored or announced.
    if (*check.folder != m_permissions->libraryFolder()) {
        m_permissions->setLibraryFolder(*check.folder);
        base::Log::info(kTSNPhotoPermissionsViewControllerLog, "photo library folder set to " + quoted(*check.folder));
        announceChange();
    }
    refresh();
    return true;
}

void TSNPhotoPermissionsViewController::announceChange() {
    // Posted without an object; the photo screens reload on it.
    base::NotificationCenter::defaultCenter().post(VXRPhotosDidEndAuthorizationNotification);
}

bool TSNPhotoPermissionsViewController::textViewShouldChangeTextInRangeReplacementText(
    kit::TextView& textView, kit::TextRange range, const std::string& replacement) {
    static_cast<void>(range);
    // Text without a line break goes in unchanged, so typing and pasting edit normally.
    if (replacement.find('\n') == std::string::npos &&
        replacement.find('\r') == std::string::npos) {
        return true;
    }
    // Return (or a pasted line break) applies the folder; the field stays one line.
    applyLibraryFolder(textView.text());
    // The replacement is never inserted: the field's existing text is applied, and a pasted text
    // containing a break is dropped.
    return false;
}

// --- View ---------------------------------------------------------------------------------------

void TSNPhotoPermissionsViewController::loadView() {
    // A shared pointer to this controller, which the view, the field's delegate and the actions
    // receive, weakly in the view and the actions.
    const auto self =
        std::static_pointer_cast<TSNPhotoPermissionsViewController>(sharedController());
    auto root = std::make_shared<RootView>(self);
    root->setBackgroundColor(kBackground);
    root->setAutoresizingMask(kit::Autoresizing::FlexibleWidth | kit::Autoresizing::FlexibleHeight);

    m_titleLabel = makeLabel(22, kText, true);
    m_titleLabel->setText(title());
    m_folderCaption = makeLabel(13, kSecondaryText);
    m_folderCaption->setText(base::localized("Photo library folder"));

    m_folderField = kit::TextView::make();
    m_folderField->setFont(typeset::Font::named("Roboto-Regular", 15));
    m_folderField->setTextColor(kText);
    m_folderField->setBackgroundColor(gfx::Color::white());
    m_folderField->setTextContainerInset({8, 6, 8, 6});
    m_folderField->layer()->setCornerRadius(6);
    m_folderField->setDelegate(self);

    // Each action locks this weak pointer, so the controls, which the view owns, do not keep the
    // controller alive, and a tap after it is gone does nothing.
    const std::weak_ptr<TSNPhotoPermissionsViewController> weakSelf = self;
    m_applyButton = makeButton(base::localized("Use This Folder"));
    m_applyButton->addAction(kit::ControlEvents::TouchUpInside,
                             [weakSelf](kit::Control&, kit::ControlEvents) {
                                 if (const auto screen = weakSelf.lock()) {
                                     screen->applyLibraryFolder(screen->m_folderField->text());
                                 }
                             });
    m_errorLabel = makeLabel(13, kError);

    m_accessCaption = makeLabel(13, kSecondaryText);
    m_accessCaption->setText(base::localized("Access to your photos"));
    m_accessControl = makeAnswerControl([weakSelf](bool allowed) {
        if (const auto screen = weakSelf.lock()) {
            screen->setAccessAllowed(allowed);
        }
    });
    m_statusLabel = makeLabel(13, kSecondaryText);

    m_cameraCaption = makeLabel(13, kSecondaryText);
    m_cameraCaption->setText(base::localized("Access to the camera"));
    m_cameraControl = makeAnswerControl([weakSelf](bool allowed) {
        if (const auto screen = weakSelf.lock()) {
            screen->setCameraAllowed(allowed);
        }
    });

    m_doneButton = makeButton(base::localized("Done"));
    m_doneButton->addAction(kit::ControlEvents::TouchUpInside,
                            [weakSelf](kit::Control&, kit::ControlEvents) {
                                if (const auto screen = weakSelf.lock()) {
                                    screen->dismissViewController(true);
                                }
                            });

    // Done and the title share the first row; the other parts are stacked without overlap by
    // layout.
    for (const std::shared_ptr<kit::View>& part : std::initializer_list<std::shared_ptr<kit::View>>{
             m_titleLabel, m_doneButton, m_folderCaption, m_folderField, m_applyButton,
             m_errorLabel, m_accessCaption, m_accessControl, m_statusLabel, m_cameraCaption,
             m_cameraControl}) {
        root->addSubview(part);
    }
    setView(root);
    // Filled after setView because refresh returns early until isViewLoaded.
    m_folderField->setText(m_permissions->libraryFolder().string());
    refresh();
}

void TSNPhotoPermissionsViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    // The answer may have changed elsewhere meanwhile.
    m_folderField->setText(m_permissions->libraryFolder().string());
    m_errorLabel->setText({});
    refresh();
}

// Callers such as setAccessAllowed can run before the view exists; only the stores have changed
// then.
void TSNPhotoPermissionsViewController::refresh() {
    if (!isViewLoaded()) {
        return;
    }
    // The control shows the stored answer while the line below describes status(); the two can
    // differ, e.g. a Restricted status with Allow selected.
    showAnswer(*m_accessControl, m_permissions->storedStatus());
    std::string status;
    switch (m_permissions->status()) {
    case sys::AuthorizationStatus::Authorized:
        status = base::localized("Your photos can be shown and new pictures saved.");
        break;
    case sys::AuthorizationStatus::Denied:
        status = base::localized("Access is not allowed: no photos are shown.");
        break;
    case sys::AuthorizationStatus::NotDetermined:
        status = base::localized("Not asked yet: you are asked before any photo is shown.");
        break;
    case sys::AuthorizationStatus::Restricted:
        status = base::localized("The folder cannot be read: no photos can be shown or saved.");
        break;
    }
    m_statusLabel->setText(status);
    showAnswer(*m_cameraControl, m_camera->status());
    view()->setNeedsLayout();
}

void TSNPhotoPermissionsViewController::layout() {
    // Skips layout while the view is unsized or narrower than both margins; !(width > 0) also
    // catches NaN.
    const double width = view()->bounds().width() - 2 * kMargin;
    if (!(width > 0)) {
        return;
    }
    // Frames a part at y across the full width and moves y past it and the gap.
    auto place = [&](const std::shared_ptr<kit::View>& part, double& y, double height,
                     double gapAfter) {
        part->setFrame({kMargin, y, width, height});
        y += height + gapAfter;
    };
    // An empty label takes no space, so a cleared error closes up. Otherwise its height is
    // measured at full width with practically no height limit and rounded up.
    auto textHeight = [&](const std::shared_ptr<kit::Label>& label) {
        if (label->text().empty()) {
            return 0.0;
        }
        return std::ceil(label->sizeThatFits({width, 1e6}).height);
    };
    double y = kTop;
    // Done is 70 points wide at the right edge, and the title leaves 10 points before it: bounds
    // 375 give width 335, Done at x 285, title from 20 to 275.
    m_doneButton->setFrame({kMargin + width - 70, y, 70, 30});
    m_titleLabel->setFrame({kMargin, y, width - 80, 30});
    // 30 for the first row plus a 20 point gap.
    y += 50;
    place(m_folderCaption, y, textHeight(m_folderCaption), 6);
    place(m_folderField, y, 36, 6);
    place(m_applyButton, y, 32, 4);
    const double errorHeight = textHeight(m_errorLabel);
    // Without an error the gap after the button is 4 + 12 = 16. With one it is 4, the error's
    // height, then 16.
    place(m_errorLabel, y, errorHeight, errorHeight > 0 ? 16 : 12);
    place(m_accessCaption, y, textHeight(m_accessCaption), 6);
    place(m_accessControl, y, 32, 8);
    place(m_statusLabel, y, textHeight(m_statusLabel), 16);
    place(m_cameraCaption, y, textHeight(m_cameraCaption), 6);
    place(m_cameraControl, y, 32, 0);
}
