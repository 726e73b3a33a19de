/*
 * A colour-list row showing a swatch. Custom colours get a thinner ring and a long press that
 * opens a removal offer: the swatch grows, shows a remove icon and takes a tap that runs the
 * remove block. The offer closes by itself after kRemoveOfferSeconds. A generation counter ties
 * each timed close to the offer that scheduled it, and reuse closes any open offer.
 */
#include "tools/TSNColorToolCell.h"

#include "editor/UIView+TSNAnimations.h"
#include "ui/UIColor+TSNColors.h"

#include "platform/base/DispatchQueue.h"
#include "platform/kit/NamedImage.h"

TSNColorToolCell::TSNColorToolCell(std::string reuseIdentifier)
    : TSNBaseToolCell(std::move(reuseIdentifier)) {
    m_colorView = TSNCircleColorView::make();
    m_colorView->setFrame(gfx::Rect(0, 0, kSwatchSide, kSwatchSide));
    m_separator = kit::View::make();
    m_separator->setBackgroundColor(tsn_tsnColorSeparatorColor());
    m_separator->setHidden(true);
    contentView()->addSubview(m_colorView);
    contentView()->addSubview(m_separator);
    redrawSwatch();
}

void TSNColorToolCell::ensureParts() {
    // The recognizer is made lazily, and only once: it needs a weak pointer to the cell, which
    // weak_from_this cannot give until a shared_ptr owns the cell.
    if (m_press || weak_from_this().expired()) {
        return;
    }
    std::weak_ptr<TSNColorToolCell> weak =
        std::static_pointer_cast<TSNColorToolCell>(sharedView());
    m_press = std::make_shared<kit::LongPressGestureRecognizer>([weak](kit::GestureRecognizer& press) {
        // Only the start of a press opens the offer; its moves and its end do not.
        if (press.state() != kit::GestureState::Began) {
            return;
        }
        // A long press on a preset colour does nothing.
        if (const auto self = weak.lock(); self && self->m_custom) {
            self->prepareForRemove();
        }
    });
    addGestureRecognizer(m_press);
}

void TSNColorToolCell::layoutSubviews() {
    ensureParts();
    TSNBaseToolCell::layoutSubviews();
    const gfx::Size size = contentView()->bounds().size;
    m_colorView->setCenter(gfx::Point(size.width / 2, size.height / 2));
    m_separator->setFrame(gfx::Rect((size.width - kSwatchSide) / 2, size.height - 1, kSwatchSide, 1));
}

void TSNColorToolCell::setColor(const gfx::Color& color) {
    m_color = color;
    redrawSwatch();
}

void TSNColorToolCell::setCustom(bool custom) {
    m_custom = custom;
    redrawSwatch();
}

void TSNColorToolCell::setSeparatorHidden(bool hidden) {
    m_separatorHidden = hidden;
    m_separator->setHidden(hidden);
}

void TSNColorToolCell::redrawSwatch() {
    m_colorView->setRadius(kSwatchSide / 2);
    // A custom colour gets a ring a quarter of the side thick. Otherwise the thickness equals the
    // radius, which draws a solid disc.
    m_colorView->setThickness(m_custom ? kSwatchSide / 4 : kSwatchSide / 2);
    m_colorView->setColor(m_color);
}

void TSNColorToolCell::prepareForRemove() {
    ensureParts();
    m_offerOpen = true;
    // Each offer gets a new generation. A later offer or endRemovalOffer bumps it again, so an
    // older timer sees a mismatch and does nothing.
    const std::uint64_t generation = ++m_offerGeneration;
    m_colorView->setIcon(kit::imageNamed("remove_color_icon"));
    std::weak_ptr<TSNColorToolCell> weak =
        std::static_pointer_cast<TSNColorToolCell>(sharedView());
    m_colorView->setTapBlock([weak] {
        const auto self = weak.lock();
        if (self && self->m_removeBlock) {
            const auto block = self->m_removeBlock;
            block();
        }
    });
    tsn_animateScaleTo(*m_colorView, kRemoveOfferScale);
    // For example, an offer opens at generation 3, reuse closes it (4), and it reopens (5). The
    // first timer then sees 5 and leaves the new offer open.
    base::DispatchQueue::main().after(kRemoveOfferSeconds, [weak, generation] {
        // Only the reset of the offer now open closes it.
        const auto self = weak.lock();
        if (self && self->m_offerOpen && self->m_offerGeneration == generation) {
            tsn_animateScaleTo(*self->m_colorView, 1);
            self->endRemovalOffer();
        }
    });
    if (m_prepareToRemoveBlock) {
        // The block is copied so it may replace m_prepareToRemoveBlock while running.
        const auto block = m_prepareToRemoveBlock;
        block();
    }
}

void TSNColorToolCell::endRemovalOffer() {
    m_offerOpen = false;
    ++m_offerGeneration;
    // An empty image fades the icon out, and clearing the tap block removes the tap recognizer.
    m_colorView->setIcon({});
    m_colorView->setTapBlock(nullptr);
}

void TSNColorToolCell::prepareForReuse() {
    TSNBaseToolCell::prepareForReuse();
    m_removeBlock = nullptr;
    // Also closes when only a tap block remains, so a reused row never carries the old remove tap.
    if (m_offerOpen || m_colorView->hasTapBlock()) {
        endRemovalOffer();
    }
    // Resets the offer's enlarged scale, which endRemovalOffer does not undo on its own.
    m_colorView->setTransform(gfx::AffineTransform());
}
