#pragma once

// What the editor screen reaches through the application: the content hub, the photo roll and
// the preset picker (screens above the editor in the library order), and the artwork element.
// The application delegate fills these at start; an empty entry means "not available" (the
// editor then does nothing for that request).

#include "platform/gfx/Image.h"
#include "platform/kit/ViewController.h"

#include <functional>
#include <memory>
#include <string>

class TSNResourcesProvider;
class TSNSVGArtwork;
class TSNDrawableElementView;

struct TSNEditorScreenFactories {
    /// Called with the picked photo and its album index; a null image means the roll was closed
    /// without a choice.
    using SelectImageCompletion = std::function<void(const gfx::Image& image, int albumIndex)>;
    /// Called with the picked preset picture and its source string; a null image means closed.
    using PresetCompletion = std::function<void(const gfx::Image& image, const std::string& source)>;

    /// The application's content hub, or null.
    std::function<TSNResourcesProvider*()> resourcesProvider;
    /// A photo roll opened on the album, which calls `completion` once.
    std::function<std::shared_ptr<kit::ViewController>(int albumIndex,
                                                       SelectImageCompletion completion)>
        selectImageViewController;
    /// A preset picker over the hub's colour and pattern presets, which calls `completion` once.
    std::function<std::shared_ptr<kit::ViewController>(TSNResourcesProvider* resourcesProvider,
                                                       PresetCompletion completion)>
        imagePresetViewController;
    /// An artwork element for the artwork (null when the artwork cannot be drawn).
    std::function<std::shared_ptr<TSNDrawableElementView>(
        const std::shared_ptr<TSNSVGArtwork>& artwork)>
        artworkElement;

    /// The process's factories (main thread).
    static TSNEditorScreenFactories& shared();
};
