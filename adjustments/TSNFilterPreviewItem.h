#pragma once

// One row of the filter list: a filter and the thumbnail on show for it. The thumbnail starts as
// the filter's placeholder picture and is replaced when the rendered one arrives; the cell that
// shows the item observes it and is told of every new thumbnail. Main thread.

#include "content/filters/ITSNFilter.h"

#include "platform/gfx/Image.h"

#include <memory>
#include <string>

class ITSNPreviewItem;

class TSNPreviewItemObserver {
public:
    virtual ~TSNPreviewItemObserver() = default;
    virtual void previewUpdatedForItem(const ITSNPreviewItem& item) = 0;
};

class ITSNPreviewItem {
public:
    virtual ~ITSNPreviewItem() = default;
    virtual const gfx::Image& previewImage() const = 0;
    virtual const std::string& title() const = 0;
    virtual std::shared_ptr<TSNPreviewItemObserver> observer() const = 0;
    virtual void setObserver(const std::shared_ptr<TSNPreviewItemObserver>& observer) = 0;
};

class ITSNFilteredItem {
public:
    virtual ~ITSNFilteredItem() = default;
    virtual const std::shared_ptr<const ITSNFilter>& filter() const = 0;
    virtual void setPreviewImage(const gfx::Image& image) = 0;
};

class TSNFilterPreviewItem : public ITSNFilteredItem, public ITSNPreviewItem {
public:
    /// The item of `filter`, showing the filter's placeholder picture.
    explicit TSNFilterPreviewItem(std::shared_ptr<const ITSNFilter> filter);

    /// The filter's placeholder picture (null for a null filter).
    static gfx::Image placeholderFor(const ITSNFilter* filter);

    const std::shared_ptr<const ITSNFilter>& filter() const override { return m_filter; }
    /// Stores the thumbnail and tells the observer.
    void setPreviewImage(const gfx::Image& image) override;

    const gfx::Image& previewImage() const override { return m_previewImage; }
    /// The filter's name ("" without a filter).
    const std::string& title() const override { return m_title; }
    std::shared_ptr<TSNPreviewItemObserver> observer() const override { return m_observer.lock(); }
    void setObserver(const std::shared_ptr<TSNPreviewItemObserver>& observer) override {
        m_observer = observer;
    }

private:
    std::shared_ptr<const ITSNFilter> m_filter;
    std::string m_title;
    gfx::Image m_previewImage;
    std::weak_ptr<TSNPreviewItemObserver> m_observer;
};
