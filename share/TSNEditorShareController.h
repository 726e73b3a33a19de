#pragma once

// The editing screen's answers to the share tool: Send hides the element crosses and the panel
// column and saves the finished picture; closing the panel or toggling the preview restores
// exactly what the preview button says; the panel column fades the tool's buttons when it
// grows over their middle.
//
// One composite per Send: at Send the editor renders the full-resolution picture once, off the
// main thread (TSNShareEditorHost::renderComposite); the save and every destination of that Send
// use it (a destination pressed before it is ready waits for it); it is let go when the panel
// closes. While the panel is open the picture waits in a file of its own (TSNKeptPicture), not in
// memory: a destination gets it read back, pixel for pixel, and holds it only while it works.
// Should the file fail (a full disk), the pixels stay in memory. Saves of quick Sends run one after
// the other, in order, so each compares with what the previous one saved: a picture equal to the
// last saved one (same pixel digest) is not saved again and shows no toast. A few hundred pixels
// spread over the picture are compared first: when they differ the picture has changed, and its
// save starts at once while the digest is made beside it. A save shows the editor's toast only once
// the photo is on disk; without photo access the in-app messages are switched off and the no-access
// alert shows (either button starts them again); a failed write shows an alert that says the
// picture was not saved and why. The panel stays usable in every case.
//
// Wiring, in the editor: make the controller with the editor as host and its saver, and give it
// to the share tool as data source and delegate; forward panelEditorWillTakeWidth.

#include "platform/gfx/Image.h"
#include "share/TSNKeptPicture.h"
#include "share/TSNShareToolView.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kit {
class ViewController;
}
class TSNImageGalleryProvider;

/// What the editing screen gives the share controller.
class TSNShareEditorHost {
public:
    virtual ~TSNShareEditorHost() = default;
    /// Called on the main thread. Snapshot what the picture needs on the main thread, render the
    /// full-resolution composite off the main thread, then call `completion` (from any thread)
    /// with it, or with a null image when it could not be made.
    virtual void renderComposite(std::function<void(gfx::Image)> completion) = 0;
    /// The controller the share sheets and dialogs are presented from.
    virtual std::shared_ptr<kit::ViewController> viewControllerToShareFrom() = 0;
    /// Hides (true) or shows the element crosses (canvas state 1 / 0) and the panel column.
    virtual void setEditingChromeHidden(bool hidden) = 0;
    /// The toast "Image was saved successfully".
    virtual void showSuccessToast() = 0;
    /// The preset source of the current background, reported at Send (none by default).
    virtual std::optional<std::string> patternSource() { return std::nullopt; }
    /// Two seconds after Send: report the elements' colours (nothing by default).
    virtual void reportDrawableElementsState() {}
};

class TSNEditorShareController : public TSNShareToolDataSource,
                                 public TSNShareToolDelegate,
                                 public std::enable_shared_from_this<TSNEditorShareController> {
public:
    static constexpr double kElementsReportDelay = 2.0;
    /// The in-app message spot after the preview has hidden the menu.
    static constexpr std::int64_t kPreviewOnEvent = 1;

    static std::shared_ptr<TSNEditorShareController>
    make(std::weak_ptr<TSNShareEditorHost> host,
         std::shared_ptr<TSNImageGalleryProvider> saver = nullptr);
    TSNEditorShareController(std::weak_ptr<TSNShareEditorHost> host,
                             std::shared_ptr<TSNImageGalleryProvider> saver);

    // TSNShareToolDataSource.
    /// The composite of the current Send when it is ready and its panel is open, else the null
    /// image. Once the picture waits in its file, this reads it back on the calling thread.
    gfx::Image shareToolImageToShare(TSNShareToolView& tool) override;
    std::shared_ptr<kit::ViewController> viewControllerToShareFrom() override;
    void shareToolRequestImageToShare(TSNShareToolView& tool,
                                      std::function<void(gfx::Image)> completion) override;

    // TSNShareToolDelegate.
    void shareToolDidBeginSharing(TSNShareToolView& tool) override;
    void shareToolDidEndSharing(TSNShareToolView& tool) override;
    void shareToolDidTogglePreviewButton(TSNShareToolView& tool) override;

    /// The panel column's width report: hides the tool's buttons when the column reaches the
    /// tool's horizontal middle.
    static void panelEditorWillTakeWidth(TSNShareToolView& tool, double width);

    /// On a pad, at a size transition of the editor: takes an open activity sheet away at once,
    /// without animation. Returns true when it did; the editor then calls the share tool's
    /// restoreActivityView once the transition has completed.
    static bool
    dismissActivitySheetForSizeTransition(const std::shared_ptr<kit::ViewController>& editor);

    /// Renders the composite of a new Send and saves it (Send calls it).
    void saveImageToPhotoLibrary();

    /// Digest of a picture's pixels (size, opacity and every pixel).
    static std::string pixelDigest(const gfx::Image& image);
    /// Size, opacity and a grid of pixels spread over the picture: pictures whose samples
    /// differ are different; equal samples prove nothing.
    static std::string pixelSample(const gfx::Image& image);

    /// Sends whose save has not finished yet.
    std::size_t pendingSaves() const { return m_pending.size() + (m_saving ? 1 : 0); }
    const std::string& lastSavedDigest() const { return m_lastSavedDigest; }

    /// The current Send's picture in its file (null before it is written and once the panel has
    /// closed), and whether its pixels are held in memory as well.
    const std::shared_ptr<const TSNKeptPicture>& keptPicture() const { return m_current.kept; }
    bool holdsPicturePixels() const { return !m_current.image.isNull(); }
    /// Where the picture's file is made (default: the cache folder).
    void setKeptPictureFolder(std::filesystem::path folder) {
        m_keptPictureFolder = std::move(folder);
    }

private:
    struct SendComposite {
        std::uint64_t id = 0;
        bool ready = false;
        /// The pixels, from the render until the picture is in its file.
        gfx::Image image;
        std::shared_ptr<const TSNKeptPicture> kept;
        std::vector<std::function<void(gfx::Image)>> waiters;
    };

    void compositeDidRender(std::uint64_t id, gfx::Image image);
    /// Writes the current Send's picture to its file on a worker, then lets the pixels go.
    void keepCurrentPicture();
    void saveNext();
    void finishSave(std::uint64_t id);
    /// Saves `image`; `digest` is its pixel digest, or empty while it is still being made
    /// beside the save.
    void writeImage(std::uint64_t id, const gfx::Image& image, std::string sample,
                    std::string digest);
    void showPhotoAccessAlert();
    void showNotSavedAlert(const std::string& reason);

    std::weak_ptr<TSNShareEditorHost> m_host;
    std::shared_ptr<TSNImageGalleryProvider> m_saver;
    std::uint64_t m_lastSendId = 0;
    /// The current Send's picture, kept while its panel is open.
    SendComposite m_current;
    bool m_sharing = false;
    /// Rendered composites waiting for their save, by Send.
    std::map<std::uint64_t, gfx::Image> m_rendered;
    std::deque<std::uint64_t> m_pending;
    bool m_saving = false;
    std::string m_lastSavedDigest;
    std::string m_lastSavedSample;
    std::filesystem::path m_keptPictureFolder;
};
