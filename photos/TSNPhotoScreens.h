#pragma once

// Small helpers the photo screens share: the device's idiom and interface orientation, the
// hairline width, the bar's font, the named pictures, the no-access alerts that switch the
// in-app messages off while they are up, the access picture and the bar-over-table layout.

#include "platform/gfx/Image.h"
#include "platform/typeset/Font.h"
#include "ui/UIScreen+QDLStatistic.h"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class QDLImagePicker;

namespace kit {
class ImageView;
class LayoutConstraint;
class View;
class ViewController;
} // namespace kit

namespace tsnphotos {

/// The device reports the pad idiom.
bool isPad();
/// Portrait when the screen is narrower than high, else landscape (left).
QDLInterfaceOrientation currentInterfaceOrientation();
/// Interface orientations 1 and 2.
bool isPortrait(QDLInterfaceOrientation orientation);
/// One device pixel, in points.
double hairline();
/// "Roboto-Regular" at `size`.
typeset::Font robotoRegular(double size);
/// A named picture of the application's resources ("Close_btn.png").
gfx::Image namedImage(std::string_view name);

/// The kinds of the no-access alert.
enum class NoAccess { Camera = 0, Photos = 1 };
/// Switches the in-app messages off, shows the no-access alert of that kind and starts the
/// messages again when either of its buttons is pressed.
void showNoAccessAlert(NoAccess kind);

/// Opens the camera picker over `screen` when a camera source exists: the still taken goes to
/// `taken`, the consent answer is counted and a refusal brings the camera's no-access alert.
/// Returns the picker, which the screen keeps while it is up; null without a camera.
std::shared_ptr<QDLImagePicker> showCameraPicker(kit::ViewController& screen,
                                                 std::function<void(const gfx::Image&)> taken);

/// A picture view over the whole of `root` (aspect fill, clipped), put below its other
/// subviews, for the access picture; `onTap`, when given, runs on a tap on it.
std::shared_ptr<kit::ImageView> addAccessImageView(kit::View& root,
                                                   std::function<void()> onTap = nullptr);
/// Puts the access picture over `root` (`table` hidden) while photo access is refused
/// (restricted or denied), and takes it away again (`table` shown) once access is allowed or
/// not asked yet: the answer can change while a photo screen is open (the access settings).
/// `imageView` holds the picture while it is there; `onTap` runs on a tap on it.
void updateAccessPicture(kit::View& root, kit::View& table,
                         std::shared_ptr<kit::ImageView>& imageView,
                         const std::function<void()>& onTap);
/// Shows the access picture of the current interface orientation (only when it is another
/// picture: setting the same one again would only ask for another layout pass). A picture not
/// drawn before is drawn on a worker and shown when ready.
void showAccessImage(kit::ImageView& view);

/// Adds `table` and, above it, `bar` to `root`: the bar across the top (66 points high on the
/// pad, else 50), the table below it down to the bottom. Returns the table's two horizontal
/// constraints, leading first.
std::vector<std::shared_ptr<kit::LayoutConstraint>>
layOutBarAboveTable(kit::View& root, const std::shared_ptr<kit::View>& bar,
                    const std::shared_ptr<kit::View>& table);

} // namespace tsnphotos
