#pragma once

// One row of the colour tool's table: a round swatch (a ring for a user-created colour, a disc
// for a preset) over an optional separator line. A long press on a user-created colour opens
// the removal offer for 3 seconds: the swatch grows and shows the removal icon, and a tap on it
// runs the remove block. One long press opens one offer.

#include "tools/TSNBaseToolCell.h"
#include "tools/TSNCircleColorView.h"

#include "platform/kit/LongPressGestureRecognizer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TSNColorToolCell : public TSNBaseToolCell {
public:
    static constexpr double kSwatchSide = 36;
    static constexpr double kRemoveOfferSeconds = 3;
    static constexpr double kRemoveOfferScale = 1.4;

    explicit TSNColorToolCell(std::string reuseIdentifier = {});

    const std::shared_ptr<TSNCircleColorView>& colorView() const { return m_colorView; }
    const std::shared_ptr<kit::View>& separator() const { return m_separator; }

    const gfx::Color& color() const { return m_color; }
    void setColor(const gfx::Color& color);
    bool custom() const { return m_custom; }
    void setCustom(bool custom);
    bool separatorHidden() const { return m_separatorHidden; }
    void setSeparatorHidden(bool hidden);
    void setRemoveBlock(std::function<void()> block) { m_removeBlock = std::move(block); }
    void setPrepareToRemoveBlock(std::function<void()> block) {
        m_prepareToRemoveBlock = std::move(block);
    }
    /// Whether a removal offer is open.
    bool isOfferingRemoval() const { return m_offerOpen; }

    /// Opens the removal offer (user-created colours only).
    void prepareForRemove();

    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    void redrawSwatch();
    void endRemovalOffer();
    void ensureParts();

    std::shared_ptr<TSNCircleColorView> m_colorView;
    std::shared_ptr<kit::View> m_separator;
    std::shared_ptr<kit::LongPressGestureRecognizer> m_press;
    gfx::Color m_color = gfx::Color::white();
    bool m_custom = false;
    bool m_separatorHidden = true;
    bool m_offerOpen = false;
    std::uint64_t m_offerGeneration = 0;
    std::function<void()> m_removeBlock;
    std::function<void()> m_prepareToRemoveBlock;
};
