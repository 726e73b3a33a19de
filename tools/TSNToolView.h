#pragma once

// The base of every tool: the strip of controls a panel slides out beside its column when one
// of its buttons is selected. A tool edits one element (or none), tells the panel how wide it
// wants to be, and hears when its show animation has finished and when it has been taken
// away. Each opening makes a new tool; what must outlive an opening goes into
// TSNToolsConfigurations.
//
// Made by create<T>(...), which builds the tool's contents after construction. Main thread.

#include "platform/kit/View.h"

#include <functional>
#include <memory>
#include <utility>

class TSNDrawableElementView;
class TSNToolView;

/// What a panel button makes when it becomes selected (the related tool class).
using TSNToolFactory = std::function<std::shared_ptr<TSNToolView>()>;

class TSNToolView : public kit::View {
public:
    static constexpr double kPhoneWidth = 65;
    static constexpr double kOtherWidth = 84;

    template <class T = TSNToolView, class... Args>
    static std::shared_ptr<T> create(Args&&... args) {
        auto tool = std::make_shared<T>(std::forward<Args>(args)...);
        static_cast<TSNToolView&>(*tool).setupContents();
        return tool;
    }
    /// A factory for a panel button of a tool type made with no arguments.
    template <class T> static TSNToolFactory factory() {
        return [] { return std::static_pointer_cast<TSNToolView>(create<T>()); };
    }

    TSNToolView();

    const std::shared_ptr<TSNDrawableElementView>& elementToEdit() const { return m_elementToEdit; }
    /// Stores the element; subclasses call this first and then load their controls from it.
    virtual void editDrawableElement(std::shared_ptr<TSNDrawableElementView> element);

    /// The width the panel gives the tool: 65 points on an "iPhone" model, else 84.
    virtual double preferredWidth() const;

    /// The panel's show animation has completed.
    virtual void didPresent() {}
    /// The tool has been slid or faded away; it is removed right after.
    virtual void didHide() {}

protected:
    /// Builds the subviews (the tool is owned by a shared pointer by now).
    virtual void setupContents() {}

private:
    std::shared_ptr<TSNDrawableElementView> m_elementToEdit;
};
