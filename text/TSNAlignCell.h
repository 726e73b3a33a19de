#pragma once

// One row of the alignment list: the icon of a text alignment, centred (25 points square, 36 on
// a pad).

#include "tools/TSNBaseToolCell.h"

#include "platform/kit/ImageView.h"

#include <cstdint>
#include <memory>
#include <string>

class TSNAlignCell : public TSNBaseToolCell {
public:
    explicit TSNAlignCell(std::string reuseIdentifier = {});

    const std::shared_ptr<kit::ImageView>& alignImageView() const { return m_alignImageView; }
    /// 0 left, 1 centre, 2 right, 3 justified; any other value shows no icon.
    void setupWithAlignment(std::int64_t alignment);

    void layoutSubviews() override;

private:
    std::shared_ptr<kit::ImageView> m_alignImageView;
};
