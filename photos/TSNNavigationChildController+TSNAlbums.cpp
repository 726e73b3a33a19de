/*
 * Animates the switches between the album list and the photo roll, choosing the phone or pad
 * version through tsnphotos::isPad. Each switch adds the incoming screen as a child of the
 * outgoing one with tsn_autoLayoutAddChildController and animates frames, alphas and table
 * offsets. It then calls albumsHandOver, which detaches the child and asks the container to swap
 * the two screens. Title labels are crossed by transparent copies made with albumsTitleStandIn. On
 * the pad, copies of the visible thumbnails fly in a view that is masked to the grid and added to
 * the root controller's view. The container is held only weakly, so the animations never keep it
 * alive.
 */
#include "photos/TSNNavigationChildController+TSNAlbums.h"

#include "app/TSNNavigationChildController.h"
#include "app/UIViewController+QDLChild.h"
#include "app/UIViewController+TSNChild.h"
#include "photos/TSNPhotoScreens.h"
#include "photos/TSNSelectAlbumsPreviewView.h"
#include "photos/TSNSelectAlbumsViewController.h"
#include "photos/TSNSelectImageViewController.h"
#include "platform/gfx/Path.h"
#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/ShapeLayer.h"
#include "platform/kit/ViewAnimation.h"
#include "platform/kit/VisualFormat.h"
#include "ui/UIColor+TSNColors.h"

#include <functional>
#include <utility>
#include <vector>

namespace {

// The phone slide lasts this many seconds in both directions. While the roll is shown, the album
// list's table is parked kListShift points to the left: at -50, then back to 0 when the list
// returns.
constexpr double kPhoneDuration = 0.325;
constexpr double kListShift = 50;

// Copies only the visible text properties. The copy is not in any view yet, and callers reset its
// frame.
std::shared_ptr<kit::Label> copyLabel(const kit::Label& label) {
    auto copy = kit::Label::make(label.frame());
    copy->setFont(label.font());
    copy->setText(label.text());
    copy->setTextAlignment(label.textAlignment());
    copy->setBaselineAdjustment(label.baselineAdjustment());
    copy->setBackgroundColor(label.backgroundColor());
    copy->setTextColor(label.textColor());
    copy->setLineBreakMode(label.lineBreakMode());
    return copy;
}

// For example, a rect at x 20 that is 100 wide, shifted by dx -100, starts at x -80, one width to
// the left.
gfx::Rect shifted(gfx::Rect rect, double dx) {
    rect.origin.x += dx;
    return rect;
}

// The hairline border in the background colour separates stacked or overlapping copies.
std::shared_ptr<kit::ImageView> flyingImageView(const gfx::Image& image, const gfx::Rect& frame) {
    auto view = kit::ImageView::make(image);
    view->setFrame(frame);
    view->setClipsToBounds(true);
    view->setContentMode(kit::ContentMode::ScaleAspectFill);
    view->layer()->setBorderWidth(tsnphotos::hairline());
    view->layer()->setBorderColor(tsn_defaultBackgroundColor());
    return view;
}

/// The view the images fly in: the roll's bounds, showing only over the grid's area.
std::shared_ptr<kit::View> flightView(const gfx::Rect& bounds, const gfx::Rect& gridFrame) {
    // The mask layer covers the whole view from its origin, and its path is gridFrame. Flying
    // images therefore show only inside that rect and are clipped elsewhere.
    auto view = kit::View::make(bounds);
    auto mask = kit::ShapeLayer::make();
    mask->setFrame(gfx::Rect({0, 0}, bounds.size));
    mask->setPath(gfx::Path::rect(gridFrame));
    view->layer()->setMask(mask);
    return view;
}

// For example, the rect (10, 20, 100, 40) has its centre at (60, 40).
gfx::Point centre(const gfx::Rect& r) {
    return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
}

// shared_from_this requires the container to be owned by a shared_ptr. The weak result is what the
// animation closures capture.
std::weak_ptr<TSNNavigationChildController> albumsWeakContainer(TSNNavigationChildController& c) {
    return std::static_pointer_cast<TSNNavigationChildController>(c.shared_from_this());
}

/// Ends a transition: `child` leaves `host`, then takes the host's place in the container.
void albumsHandOver(const std::weak_ptr<TSNNavigationChildController>& container,
                    const std::shared_ptr<kit::ViewController>& host,
                    const std::shared_ptr<kit::ViewController>& child) {
    // The child is removed from the host first. If the container is gone by then, the child is
    // only detached and nothing takes the host's slot.
    qdl_removeChildController(*host, child);
    if (const auto strong = container.lock()) {
        strong->replaceChildViewController(host, child);
    }
}

/// A stand-in for `title` (hidden meanwhile) in `view`, `shift` widths beside where the title
/// shows, transparent; and the title's frame in `view`.
std::pair<std::shared_ptr<kit::Label>, gfx::Rect> albumsTitleStandIn(kit::Label& title,
                                                                     kit::View& view,
                                                                     double shift) {
    // The real title stays hidden until the caller's completion shows it again. The transparent
    // copy fades in instead.
    title.setHidden(true);
    auto copy = copyLabel(title);
    // The frame is converted into `view`, so the copy sits where the title shows on screen. With
    // shift 1, a title at x 100 that is 80 wide gets a copy at x 180.
    const gfx::Rect frame = title.convertRectTo(title.bounds(), &view);
    copy->setFrame(shifted(frame, shift * frame.size.width));
    copy->setAlpha(0);
    view.addSubview(copy);
    return {copy, frame};
}

/// The album's tile on the pad's album list (null when it has none) and its cover picture.
std::pair<std::shared_ptr<TSNSelectAlbumsPreviewPadView>, gfx::Image>
albumsPadTile(TSNSelectAlbumsViewController& albums, long albumIndex) {
    // `found` is captured by reference, so it is filled only if the callback runs before
    // getAlbumPreviewIndex returns. Otherwise the tile stays null and the image stays default.
    std::pair<std::shared_ptr<TSNSelectAlbumsPreviewPadView>, gfx::Image> found;
    albums.getAlbumPreviewIndex(
        albumIndex, [&](const std::shared_ptr<TSNSelectAlbumsPreviewPadView>& tile,
                        const gfx::Image& cover) { found = {tile, cover}; });
    return found;
}

/// Image views for `images` in `flight`, the first on top, at `frameOf(i)`.
std::vector<std::shared_ptr<kit::ImageView>>
albumsFlyingViews(kit::View& flight, const std::vector<gfx::Image>& images,
                  const std::function<gfx::Rect(std::size_t)>& frameOf) {
    std::vector<std::shared_ptr<kit::ImageView>> flying;
    for (std::size_t i = 0; i < images.size(); ++i) {
        auto view = flyingImageView(images[i], frameOf(i));
        // Each view is inserted at index 0, below those already added, so the first image ends on
        // top of the stack.
        flight.insertSubview(view, 0);
        flying.push_back(view);
    }
    return flying;
}

} // namespace

gfx::Rect tsn_stackFrame(const gfx::Rect& tile, std::size_t k) {
    // The inset is 0 for k 0, 2 for k 1 and 4 for every later k. For example, tile (10, 20, 100,
    // 100) at k 1 gives (12, 18, 96, 96): narrower by twice the inset, and raised by it.
    const double inset = k == 0 ? 0 : (k == 1 ? 2 : 4);
    return {{tile.origin.x + inset, tile.origin.y - inset},
            {tile.size.width - 2 * inset, tile.size.height - 2 * inset}};
}

void tsn_animationControllerAlbumsToRoll(TSNNavigationChildController& container,
                                         const std::shared_ptr<TSNSelectAlbumsViewController>& albums,
                                         const std::shared_ptr<TSNSelectImageViewController>& roll) {
    // The pad gets the thumbnail flight; phones get the sideways slide.
    if (tsnphotos::isPad()) {
        tsn_ipadAnimationControllerAlbumsToRoll(container, albums, roll);
    } else {
        tsn_iphoneAnimationControllerAlbumsToRoll(container, albums, roll);
    }
}

void tsn_animationControllerTo(TSNNavigationChildController& container,
                               const std::shared_ptr<TSNSelectImageViewController>& roll,
                               const std::shared_ptr<TSNSelectAlbumsViewController>& albums) {
    if (tsnphotos::isPad()) {
        tsn_ipadAnimationControllerTo(container, roll, albums);
    } else {
        tsn_iphoneAnimationControllerTo(container, roll, albums);
    }
}

// --- Phones ----------------------------------------------------------------------------------

void tsn_iphoneAnimationControllerAlbumsToRoll(
    TSNNavigationChildController& container,
    const std::shared_ptr<TSNSelectAlbumsViewController>& albums,
    const std::shared_ptr<TSNSelectImageViewController>& roll) {
    const auto& albumsView = albums->view();
    // The roll becomes a child laid out over the album list's view for the length of the slide.
    tsn_autoLayoutAddChildController(*albums, roll, albumsView);
    const auto& rollView = roll->view();
    // The album view is laid out first so the roll's bounds width is known before its table offset
    // is set from it.
    albumsView->layoutIfNeeded();
    // The roll's table starts one full roll width off to the side, and the animation brings it to
    // offset 0.
    roll->setLayoutTableViewOffsetX(-rollView->bounds().width());
    // A clear background lets the album list show through while the roll slides in; the completion
    // restores it.
    rollView->setBackgroundColor(gfx::Color::clear());
    rollView->layoutIfNeeded();

    const auto titleA = albums->getCurrentTitleLabel();
    const auto titleR = roll->getCurrentTitleLabel();
    // The roll title's copy starts one width to the right of the title, inside the album view, and
    // moves onto the title's frame.
    const auto standIn = albumsTitleStandIn(*titleR, *albumsView, 1);
    const auto copy = standIn.first;
    const gfx::Rect titleRFrame = standIn.second;
    // The roll's own bar stays hidden during the slide, so only the copies are seen; the
    // completion shows it again.
    roll->getCustomNavigationBar()->setHidden(true);

    const auto albumsBtn = roll->getCurrentAlbumsBtn();
    // A still copy of the roll's albums button, drawn at the button's place in the album view,
    // fades in as the roll arrives.
    auto buttonImage = kit::ImageView::make(albumsBtn->image(kit::ControlState::Normal));
    buttonImage->setFrame(albumsBtn->convertRectTo(albumsBtn->bounds(), albumsView.get()));
    buttonImage->setContentMode(kit::ContentMode::Center);
    buttonImage->setAlpha(0);
    albumsView->addSubview(buttonImage);

    const auto weakContainer = albumsWeakContainer(container);
    const gfx::Rect titleAFrame = titleA->frame();
    kit::AnimationOptions options;
    // Starting from the current state lets an animation already in flight continue smoothly.
    options.beginFromCurrentState = true;
    options.layoutSubviews = true;
    kit::ViewAnimation::animate(
        kPhoneDuration, 0, options,
        [=] {
            // The album title slides one width to the left and fades out, while the roll title's
            // copy arrives from the right.
            titleA->setFrame(shifted(titleAFrame, -titleAFrame.size.width));
            titleA->setAlpha(0);
            buttonImage->setAlpha(1);
            albums->setLayoutConstraintsTableViewOffsetX(-kListShift);
            roll->setLayoutTableViewOffsetX(0);
            copy->setFrame(titleRFrame);
            copy->setAlpha(1);
            // The offsets are constraints, so laying out inside the block is what animates them.
            albumsView->layoutIfNeeded();
            rollView->layoutIfNeeded();
        },
        [=](bool) {
            // Once the roll is in place, its background, title and bar are restored before the
            // roll takes the album list's slot.
            rollView->setBackgroundColor(tsn_defaultBackgroundColor());
            titleR->setHidden(false);
            roll->getCustomNavigationBar()->setHidden(false);
            albumsHandOver(weakContainer, albums, roll);
        });
}

void tsn_iphoneAnimationControllerTo(TSNNavigationChildController& container,
                                     const std::shared_ptr<TSNSelectImageViewController>& roll,
                                     const std::shared_ptr<TSNSelectAlbumsViewController>& albums) {
    const auto& rollView = roll->view();
    // The album list is added as a child of the roll and sent to the back, so the roll covers it
    // while sliding away.
    tsn_autoLayoutAddChildController(*roll, albums, rollView);
    const auto& albumsView = albums->view();
    rollView->sendSubviewToBack(albumsView);
    const auto titleR = roll->getCurrentTitleLabel();
    // The list starts at -kListShift, where the forward switch left it, and the animation moves it
    // to 0.
    albums->setLayoutConstraintsTableViewOffsetX(-kListShift);
    rollView->layoutIfNeeded();
    albumsView->layoutIfNeeded();

    const auto titleA = albums->getCurrentTitleLabel();
    // A shift of -1 puts the album title's copy one width to the left, inside the roll view.
    const auto standIn = albumsTitleStandIn(*titleA, *rollView, -1);
    const auto copy = standIn.first;
    const gfx::Rect titleAFrame = standIn.second;

    const gfx::Rect titleRFrame = titleR->frame();
    // Read after layout, so the roll slides away by its real width.
    const double width = rollView->bounds().width();
    const auto albumsBtn = roll->getCurrentAlbumsBtn();
    const auto weakContainer = albumsWeakContainer(container);
    kit::AnimationOptions options;
    options.beginFromCurrentState = true;
    options.layoutSubviews = true;
    kit::ViewAnimation::animate(
        kPhoneDuration, 0, options,
        [=] {
            albums->setLayoutConstraintsTableViewOffsetX(0);
            // The roll's table moves a full width off to the side, the reverse of its entrance.
            roll->setLayoutTableViewOffsetX(-width);
            titleR->setFrame(shifted(titleRFrame, titleRFrame.size.width));
            titleR->setAlpha(0);
            // The albums button belongs to the roll, which leaves with the hand-over, so it is not
            // restored.
            albumsBtn->setAlpha(0);
            copy->setFrame(titleAFrame);
            copy->setAlpha(1);
            rollView->layoutIfNeeded();
            albumsView->layoutIfNeeded();
        },
        [=](bool) {
            titleA->setHidden(false);
            albumsHandOver(weakContainer, roll, albums);
        });
}

// --- Pad -------------------------------------------------------------------------------------

void tsn_ipadAnimationControllerAlbumsToRoll(
    TSNNavigationChildController& container,
    const std::shared_ptr<TSNSelectAlbumsViewController>& albums,
    const std::shared_ptr<TSNSelectImageViewController>& roll) {
    const auto& albumsView = albums->view();
    tsn_autoLayoutAddChildController(*albums, roll, albumsView);
    const auto& rollView = roll->view();
    // The roll stays transparent until the spread animation fades it in.
    rollView->setAlpha(0);
    albumsView->layoutIfNeeded();
    rollView->layoutIfNeeded();
    const auto grid = roll->getCurrentTableView();
    // Out of sight by its alpha rather than hidden, so that the thumbnails arriving meanwhile
    // are drawn as they come.
    grid->setAlpha(0);
    const auto weakContainer = albumsWeakContainer(container);

    // The rest runs when the roll supplies its visible thumbnails. frames[i] is read for each
    // image, so frames must hold at least as many rects as images.
    roll->getVisibleImages([=](const std::vector<gfx::Rect>& frames,
                               const std::vector<gfx::Image>& images) {
        // If the container has gone by the time the thumbnails arrive, nothing further is done.
        const auto strongContainer = weakContainer.lock();
        if (!strongContainer) {
            return;
        }
        const long albumIndex = roll->albumIndex();
        const auto tile = albumsPadTile(*albums, albumIndex).first;
        if (tile) {
            // The tile's own pictures are hidden while the flying copies stand in for them, and
            // reappear once the flight ends.
            tile->hideImages(true);
        }
        // The mask uses the grid's frame, so thumbnails show only over the grid's area while they
        // spread.
        const auto flight = flightView(rollView->bounds(), grid->frame());
        const gfx::Rect tileFrame = albums->getRectPreviewAlbumIndex(albumIndex);
        const auto flying = albumsFlyingViews(
            *flight, images, [&](std::size_t i) { return tsn_stackFrame(tileFrame, i); });
        // The flight view goes on the root controller's view, above both screens.
        strongContainer->currentRootController()->view()->addSubview(flight);

        // k is the number of items per line. When k is 0, only the first image starts a row, so
        // every image stays on one row.
        const int k = roll->countItemsInLine();
        // z is the deepest stack frame, used as the point the images spread away from. With no
        // images, the k 0 frame is used.
        const gfx::Rect z = tsn_stackFrame(tileFrame, images.empty() ? 0 : images.size() - 1);
        kit::AnimationOptions spread;
        spread.curve = kit::AnimationCurve::EaseOut;
        kit::ViewAnimation::animate(
            0.25, 0, spread,
            [=] {
                std::shared_ptr<kit::ImageView> previous;
                for (std::size_t i = 0; i < flying.size(); ++i) {
                    const gfx::Rect& g = frames[i];
                    double x = 0;
                    double y = 0;
                    // Each image takes its cell's size and overshoots its cell. The first image of
                    // a row moves 10 points out from its cell, away from z's centre on each axis,
                    // or sits 10 below the previous view's bottom on later rows. Later images in a
                    // row sit 10 right of the previous view. For example, k = 3: if i 0 lands at x
                    // 30 and is 100 wide, i 1 lands at x 140.
                    const bool rowStart = k == 0 ? i == 0 : i % static_cast<std::size_t>(k) == 0;
                    if (!rowStart && previous) {
                        x = previous->frame().maxX() + 10;
                        y = previous->frame().origin.y;
                    } else {
                        x = centre(g).x > centre(z).x ? g.origin.x + 10 : g.origin.x - 10;
                        if (previous) {
                            y = previous->frame().maxY() + 10;
                        } else {
                            y = centre(g).y > centre(z).y ? g.origin.y + 10 : g.origin.y - 10;
                        }
                    }
                    flying[i]->setFrame({{x, y}, g.size});
                    previous = flying[i];
                }
                // The roll fades in while the images spread.
                rollView->setAlpha(1);
            },
            [=](bool) {
                // The second stage, 0.175 s after a 0.01 s delay, settles each copy onto its exact
                // grid frame.
                kit::ViewAnimation::animate(
                    0.175, 0.01, kit::AnimationOptions(),
                    [=] {
                        for (std::size_t i = 0; i < flying.size(); ++i) {
                            flying[i]->setFrame(frames[i]);
                        }
                    },
                    [=](bool) {
                        // The copies now lie exactly over the grid's cells. Removing them and
                        // showing the grid therefore swaps one for the other in place.
                        flight->removeFromSuperview();
                        grid->setAlpha(1);
                        if (tile) {
                            tile->hideImages(false);
                        }
                        albumsHandOver(weakContainer, albums, roll);
                    });
            });
    });
}

void tsn_ipadAnimationControllerTo(TSNNavigationChildController& container,
                                   const std::shared_ptr<TSNSelectImageViewController>& roll,
                                   const std::shared_ptr<TSNSelectAlbumsViewController>& albums) {
    const auto weakContainer = albumsWeakContainer(container);
    // The rest waits for the roll's visible thumbnails. frames[i] is read for each image, so
    // frames must hold at least as many rects as images.
    roll->getVisibleImages([=](const std::vector<gfx::Rect>& frames,
                               const std::vector<gfx::Image>& images) {
        const auto strongContainer = weakContainer.lock();
        if (!strongContainer) {
            return;
        }
        const auto& rollView = roll->view();
        const auto grid = roll->getCurrentTableView();
        // The grid's frame is recorded before the grid is removed, for the flight mask. Removing
        // the grid leaves only the flying copies showing the thumbnails.
        const gfx::Rect gridFrame = grid->frame();
        grid->removeFromSuperview();
        // The album list becomes a child of the roll only after the grid is gone.
        tsn_autoLayoutAddChildController(*roll, albums, rollView);
        const auto& albumsView = albums->view();
        rollView->layoutIfNeeded();
        albumsView->layoutIfNeeded();
        // The album list stays transparent and fades in as the stack forms.
        albumsView->setAlpha(0);

        const long albumIndex = roll->albumIndex();
        const auto found = albumsPadTile(*albums, albumIndex);
        const auto tile = found.first;
        const gfx::Image cover = found.second;
        if (tile) {
            tile->hideImages(true);
            // The tile is both emptied of its pictures and made transparent. It fades in with the
            // list, but its pictures stay hidden until the flight view is removed.
            tile->setAlpha(0);
        }
        const gfx::Rect tileFrame = albums->getRectPreviewAlbumIndex(albumIndex);
        const auto flight = flightView(rollView->bounds(), gridFrame);
        // The cover view gets an empty frame because the constraints below make it fill the first
        // flying view.
        auto coverView = flyingImageView(cover, {});
        coverView->setAlpha(0);
        coverView->setTranslatesAutoresizingMaskIntoConstraints(false);
        const auto flying =
            albumsFlyingViews(*flight, images, [&](std::size_t i) { return frames[i]; });
        // With no images there is no first view to carry the cover, so no cover is shown.
        if (!flying.empty()) {
            // The album's cover fades in over the first picture as the stack forms.
            flying.front()->addSubview(coverView);
            const kit::VisualFormat::Views views{{"albumPreviewImageView", coverView}};
            flying.front()->addConstraints(
                kit::VisualFormat::constraints("H:|[albumPreviewImageView]|", {}, views));
            flying.front()->addConstraints(
                kit::VisualFormat::constraints("V:|[albumPreviewImageView]|", {}, views));
        }
        strongContainer->currentRootController()->view()->addSubview(flight);
        kit::AnimationOptions options;
        options.beginFromCurrentState = true;
        options.layoutSubviews = true;
        kit::ViewAnimation::animate(
            0.3, 0, options,
            [=] {
                for (std::size_t i = 0; i < flying.size(); ++i) {
                    // Each copy lands on the album tile's stack frame i.
                    flying[i]->setFrame(tsn_stackFrame(tileFrame, i));
                }
                albumsView->setAlpha(1);
                if (tile) {
                    tile->setAlpha(1);
                }
                coverView->setAlpha(1);
            },
            [=](bool) {
                // With the flight view removed, the tile's own pictures replace the copies, and
                // then the album list takes the roll's slot.
                flight->removeFromSuperview();
                if (tile) {
                    tile->hideImages(false);
                }
                albumsHandOver(weakContainer, roll, albums);
            });
    });
}
