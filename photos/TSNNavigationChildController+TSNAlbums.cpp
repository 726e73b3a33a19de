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

namespace {

constexpr double kPhoneDuration = 0.325;
constexpr double kListShift = 50;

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

gfx::Rect shifted(gfx::Rect rect, double dx) {
    rect.origin.x += dx;
    return rect;
}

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
    auto view = kit::View::make(bounds);
    auto mask = kit::ShapeLayer::make();
    mask->setFrame(gfx::Rect({0, 0}, bounds.size));
    mask->setPath(gfx::Path::rect(gridFrame));
    view->layer()->setMask(mask);
    return view;
}

gfx::Point centre(const gfx::Rect& r) {
    return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
}

} // namespace

gfx::Rect tsn_stackFrame(const gfx::Rect& tile, std::size_t k) {
    const double inset = k == 0 ? 0 : (k == 1 ? 2 : 4);
    return {{tile.origin.x + inset, tile.origin.y - inset},
            {tile.size.width - 2 * inset, tile.size.height - 2 * inset}};
}

void tsn_animationControllerAlbumsToRoll(TSNNavigationChildController& container,
                                         const std::shared_ptr<TSNSelectAlbumsViewController>& albums,
                                         const std::shared_ptr<TSNSelectImageViewController>& roll) {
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
    tsn_autoLayoutAddChildController(*albums, roll, albumsView);
    const auto& rollView = roll->view();
    albumsView->layoutIfNeeded();
    roll->setLayoutTableViewOffsetX(-rollView->bounds().width());
    rollView->setBackgroundColor(gfx::Color::clear());
    rollView->layoutIfNeeded();

    const auto titleA = albums->getCurrentTitleLabel();
    const auto titleR = roll->getCurrentTitleLabel();
    titleR->setHidden(true);
    const auto copy = copyLabel(*titleR);
    const gfx::Rect titleRFrame = titleR->convertRectTo(titleR->bounds(), albumsView.get());
    copy->setFrame(shifted(titleRFrame, titleRFrame.size.width));
    copy->setAlpha(0);
    albumsView->addSubview(copy);
    roll->getCustomNavigationBar()->setHidden(true);

    const auto albumsBtn = roll->getCurrentAlbumsBtn();
    auto buttonImage = kit::ImageView::make(albumsBtn->image(kit::ControlState::Normal));
    buttonImage->setFrame(albumsBtn->convertRectTo(albumsBtn->bounds(), albumsView.get()));
    buttonImage->setContentMode(kit::ContentMode::Center);
    buttonImage->setAlpha(0);
    albumsView->addSubview(buttonImage);

    std::weak_ptr<TSNNavigationChildController> weakContainer =
        std::static_pointer_cast<TSNNavigationChildController>(container.shared_from_this());
    const gfx::Rect titleAFrame = titleA->frame();
    kit::AnimationOptions options;
    options.beginFromCurrentState = true;
    options.layoutSubviews = true;
    kit::ViewAnimation::animate(
        kPhoneDuration, 0, options,
        [=] {
            titleA->setFrame(shifted(titleAFrame, -titleAFrame.size.width));
            titleA->setAlpha(0);
            buttonImage->setAlpha(1);
            albums->setLayoutConstraintsTableViewOffsetX(-kListShift);
            roll->setLayoutTableViewOffsetX(0);
            copy->setFrame(titleRFrame);
            copy->setAlpha(1);
            albumsView->layoutIfNeeded();
            rollView->layoutIfNeeded();
        },
        [=](bool) {
            qdl_removeChildController(*albums, roll);
            rollView->setBackgroundColor(tsn_defaultBackgroundColor());
            titleR->setHidden(false);
            roll->getCustomNavigationBar()->setHidden(false);
            if (const auto strong = weakContainer.lock()) {
                strong->replaceChildViewController(albums, roll);
            }
        });
}

void tsn_iphoneAnimationControllerTo(TSNNavigationChildController& container,
                                     const std::shared_ptr<TSNSelectImageViewController>& roll,
                                     const std::shared_ptr<TSNSelectAlbumsViewController>& albums) {
    const auto& rollView = roll->view();
    tsn_autoLayoutAddChildController(*roll, albums, rollView);
    const auto& albumsView = albums->view();
    rollView->sendSubviewToBack(albumsView);
    const auto titleR = roll->getCurrentTitleLabel();
    albums->setLayoutConstraintsTableViewOffsetX(-kListShift);
    rollView->layoutIfNeeded();
    albumsView->layoutIfNeeded();

    const auto titleA = albums->getCurrentTitleLabel();
    titleA->setHidden(true);
    const auto copy = copyLabel(*titleA);
    const gfx::Rect titleAFrame = titleA->convertRectTo(titleA->bounds(), rollView.get());
    copy->setFrame(shifted(titleAFrame, -titleAFrame.size.width));
    copy->setAlpha(0);
    rollView->addSubview(copy);

    const gfx::Rect titleRFrame = titleR->frame();
    const double width = rollView->bounds().width();
    const auto albumsBtn = roll->getCurrentAlbumsBtn();
    std::weak_ptr<TSNNavigationChildController> weakContainer =
        std::static_pointer_cast<TSNNavigationChildController>(container.shared_from_this());
    kit::AnimationOptions options;
    options.beginFromCurrentState = true;
    options.layoutSubviews = true;
    kit::ViewAnimation::animate(
        kPhoneDuration, 0, options,
        [=] {
            albums->setLayoutConstraintsTableViewOffsetX(0);
            roll->setLayoutTableViewOffsetX(-width);
            titleR->setFrame(shifted(titleRFrame, titleRFrame.size.width));
            titleR->setAlpha(0);
            albumsBtn->setAlpha(0);
            copy->setFrame(titleAFrame);
            copy->setAlpha(1);
            rollView->layoutIfNeeded();
            albumsView->layoutIfNeeded();
        },
        [=](bool) {
            titleA->setHidden(false);
            qdl_removeChildController(*roll, albums);
            if (const auto strong = weakContainer.lock()) {
                strong->replaceChildViewController(roll, albums);
            }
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
    rollView->setAlpha(0);
    albumsView->layoutIfNeeded();
    rollView->layoutIfNeeded();
    const auto grid = roll->getCurrentTableView();
    // Out of sight by its alpha rather than hidden, so that the thumbnails arriving meanwhile
    // are drawn as they come.
    grid->setAlpha(0);
    std::weak_ptr<TSNNavigationChildController> weakContainer =
        std::static_pointer_cast<TSNNavigationChildController>(container.shared_from_this());

    roll->getVisibleImages([=](const std::vector<gfx::Rect>& frames,
                               const std::vector<gfx::Image>& images) {
        const auto strongContainer = weakContainer.lock();
        if (!strongContainer) {
            return;
        }
        const long albumIndex = roll->albumIndex();
        std::shared_ptr<TSNSelectAlbumsPreviewPadView> tile;
        albums->getAlbumPreviewIndex(
            albumIndex, [&](const std::shared_ptr<TSNSelectAlbumsPreviewPadView>& found,
                            const gfx::Image&) { tile = found; });
        if (tile) {
            tile->hideImages(true);
        }
        const auto flight = flightView(rollView->bounds(), grid->frame());
        const gfx::Rect tileFrame = albums->getRectPreviewAlbumIndex(albumIndex);
        std::vector<std::shared_ptr<kit::ImageView>> flying;
        for (std::size_t i = 0; i < images.size(); ++i) {
            auto view = flyingImageView(images[i], tsn_stackFrame(tileFrame, i));
            flight->insertSubview(view, 0);
            flying.push_back(view);
        }
        strongContainer->currentRootController()->view()->addSubview(flight);

        const int k = roll->countItemsInLine();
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
                rollView->setAlpha(1);
            },
            [=](bool) {
                kit::ViewAnimation::animate(
                    0.175, 0.01, kit::AnimationOptions(),
                    [=] {
                        for (std::size_t i = 0; i < flying.size(); ++i) {
                            flying[i]->setFrame(frames[i]);
                        }
                    },
                    [=](bool) {
                        flight->removeFromSuperview();
                        grid->setAlpha(1);
                        if (tile) {
                            tile->hideImages(false);
                        }
                        qdl_removeChildController(*albums, roll);
                        if (const auto strong = weakContainer.lock()) {
                            strong->replaceChildViewController(albums, roll);
                        }
                    });
            });
    });
}

void tsn_ipadAnimationControllerTo(TSNNavigationChildController& container,
                                   const std::shared_ptr<TSNSelectImageViewController>& roll,
                                   const std::shared_ptr<TSNSelectAlbumsViewController>& albums) {
    std::weak_ptr<TSNNavigationChildController> weakContainer =
        std::static_pointer_cast<TSNNavigationChildController>(container.shared_from_this());
    roll->getVisibleImages([=](const std::vector<gfx::Rect>& frames,
                               const std::vector<gfx::Image>& images) {
        const auto strongContainer = weakContainer.lock();
        if (!strongContainer) {
            return;
        }
        const auto& rollView = roll->view();
        const auto grid = roll->getCurrentTableView();
        const gfx::Rect gridFrame = grid->frame();
        grid->removeFromSuperview();
        tsn_autoLayoutAddChildController(*roll, albums, rollView);
        const auto& albumsView = albums->view();
        rollView->layoutIfNeeded();
        albumsView->layoutIfNeeded();
        albumsView->setAlpha(0);

        const long albumIndex = roll->albumIndex();
        std::shared_ptr<TSNSelectAlbumsPreviewPadView> tile;
        gfx::Image cover;
        albums->getAlbumPreviewIndex(
            albumIndex, [&](const std::shared_ptr<TSNSelectAlbumsPreviewPadView>& found,
                            const gfx::Image& image) {
                tile = found;
                cover = image;
            });
        if (tile) {
            tile->hideImages(true);
            tile->setAlpha(0);
        }
        const gfx::Rect tileFrame = albums->getRectPreviewAlbumIndex(albumIndex);
        const auto flight = flightView(rollView->bounds(), gridFrame);
        auto coverView = flyingImageView(cover, {});
        coverView->setAlpha(0);
        coverView->setTranslatesAutoresizingMaskIntoConstraints(false);
        std::vector<std::shared_ptr<kit::ImageView>> flying;
        for (std::size_t i = 0; i < images.size(); ++i) {
            auto view = flyingImageView(images[i], frames[i]);
            if (i == 0) {
                view->addSubview(coverView);
                const kit::VisualFormat::Views views{{"albumPreviewImageView", coverView}};
                view->addConstraints(
                    kit::VisualFormat::constraints("H:|[albumPreviewImageView]|", {}, views));
                view->addConstraints(
                    kit::VisualFormat::constraints("V:|[albumPreviewImageView]|", {}, views));
            }
            flight->insertSubview(view, 0);
            flying.push_back(view);
        }
        strongContainer->currentRootController()->view()->addSubview(flight);
        kit::AnimationOptions options;
        options.beginFromCurrentState = true;
        options.layoutSubviews = true;
        kit::ViewAnimation::animate(
            0.3, 0, options,
            [=] {
                for (std::size_t i = 0; i < flying.size(); ++i) {
                    flying[i]->setFrame(tsn_stackFrame(tileFrame, i));
                }
                albumsView->setAlpha(1);
                if (tile) {
                    tile->setAlpha(1);
                }
                coverView->setAlpha(1);
            },
            [=](bool) {
                flight->removeFromSuperview();
                if (tile) {
                    tile->hideImages(false);
                }
                qdl_removeChildController(*roll, albums);
                if (const auto strong = weakContainer.lock()) {
                    strong->replaceChildViewController(roll, albums);
                }
            });
    });
}
