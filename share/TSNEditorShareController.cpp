/*
 * Connects the editor to the share panel. Each Send renders a composite of the editor through the
 * host, hands it to destinations that ask for the picture, and saves it to the photo library.
 * Sends are numbered: m_current holds the newest Send's composite and the completions waiting for
 * it, while m_pending and m_rendered queue the saves so they run one at a time in Send order.
 * While the panel is open the composite is moved into a kept-picture file and read back on demand,
 * and when the panel closes it is dropped. Before saving, a coarse pixel sample and, if that
 * matches, a SHA-256 digest are compared with the last saved picture, so the same picture is not
 * saved twice. Controller state is touched on the main queue; digests, keeping and read-back run
 * on the global queue.
 */
#include "share/TSNEditorShareController.h"

#include "analytics/TSNStats.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/crypto/Digest.h"
#include "platform/gfx/PixelBuffer.h"
#include "platform/kit/ViewController.h"
#include "promotion/messages/TSNRateReviewEvents.h"
#include "share/TSNImageGalleryProvider.h"
#include "share/TSNLastSavedPicture.h"
#include "share/TSNNoAccessAlertView.h"
#include "share/VXRActivityViewController.h"
#include "share/VXRAlert.h"
#include "ui/UIDevice+VXRAdditions.h"

#include <cstring>
#include <span>

namespace {
constexpr const char* kTSNEditorShareControllerLog = "share.send";
}

std::shared_ptr<TSNEditorShareController>
TSNEditorShareController::make(std::weak_ptr<TSNShareEditorHost> host,
                               std::shared_ptr<TSNImageGalleryProvider> saver) {
    return std::make_shared<TSNEditorShareController>(std::move(host), std::move(saver));
}

TSNEditorShareController::TSNEditorShareController(std::weak_ptr<TSNShareEditorHost> host,
                                                   std::shared_ptr<TSNImageGalleryProvider> saver)
    : m_host(std::move(host)), m_saver(saver ? std::move(saver) : TSNImageGalleryProvider::make()) {
}

namespace {

// A short header fixing size, opacity and orientation; for example, an opaque 1200 by 800 picture
// with orientation 0 gives "1200x800o0". Callers check that the pixels exist.
std::string sendPictureHeader(const gfx::Image& image) {
    const auto* pixels = image.pixels();
    return std::to_string(pixels->width()) + "x" + std::to_string(pixels->height()) +
           (pixels->isOpaque() ? "o" : "a") + std::to_string(static_cast<int>(image.orientation()));
}

} // namespace

std::string TSNEditorShareController::pixelDigest(const gfx::Image& image) {
    // A null picture or a missing pixel buffer gives an empty digest.
    if (image.isNull() || !image.pixels()) {
        return {};
    }
    // Hashed where the pixels lie: no second copy of a full-resolution picture.
    const auto* pixels = image.pixels();
    // The header plus the hex SHA-256 of all byteCount bytes of the buffer, so pictures with
    // different headers never compare equal.
    return sendPictureHeader(image) + ":" +
           crypto::sha256Hex(std::span<const std::uint8_t>(pixels->bytes(), pixels->byteCount()));
}

std::string TSNEditorShareController::pixelSample(const gfx::Image& image) {
    if (image.isNull() || !image.pixels()) {
        return {};
    }
    // A 24 by 24 grid: 576 pixels of four bytes each, at most 2304 bytes after the header.
    constexpr int kSteps = 24;
    const auto* pixels = image.pixels();
    const int width = pixels->width();
    const int height = pixels->height();
    std::string sample = sendPictureHeader(image) + ":";
    sample.reserve(sample.size() + kSteps * kSteps * 4);
    for (int row = 0; row < kSteps; ++row) {
        // Row centres are y = (2*row+1)*height/48; for example, height 480 gives rows 10, 30, up
        // to 470. The long long keeps the product from overflowing on large pictures.
        const int y =
            static_cast<int>((static_cast<long long>(2 * row + 1) * height) / (2 * kSteps));
        for (int column = 0; column < kSteps; ++column) {
            const int x =
                static_cast<int>((static_cast<long long>(2 * column + 1) * width) / (2 * kSteps));
            // Each pixel is read as one 32-bit word and appended in memory order, so the sample is
            // binary, not text.
            const std::uint32_t pixel = pixels->row(y)[x];
            sample.append(reinterpret_cast<const char*>(&pixel), sizeof pixel);
        }
    }
    return sample;
}

gfx::Image TSNEditorShareController::shareToolImageToShare(TSNShareToolView&) {
    // Three cases: before the render is ready the result is a null picture; when ready with no
    // kept file, or with the picture still in memory, it is m_current.image; only a kept file with
    // no in-memory picture is read back below.
    if (!m_current.ready || !m_current.kept || !m_current.image.isNull()) {
        return m_current.ready ? m_current.image : gfx::Image{};
    }
    // Read synchronously on the calling thread; a failed read is logged and gives a null picture.
    auto image = m_current.kept->load();
    if (!image) {
        base::Log::warning(kTSNEditorShareControllerLog, image.error().describe());
        return {};
    }
    return std::move(*image);
}

std::shared_ptr<kit::ViewController> TSNEditorShareController::viewControllerToShareFrom() {
    const auto host = m_host.lock();
    return host ? host->viewControllerToShareFrom() : nullptr;
}

void TSNEditorShareController::shareToolRequestImageToShare(
    TSNShareToolView&, std::function<void(gfx::Image)> completion) {
    // m_current also returns to id 0 when a panel closes or a render finishes with no sharing.
    // Starting a Send here also queues a library save of its picture.
    if (m_current.id == 0) {
        // No Send yet (the panel opens only through Send): render one now.
        saveImageToPhotoLibrary();
    }
    // Not rendered yet: compositeDidRender calls the completion later, with the picture of
    // whichever Send is current by then.
    if (!m_current.ready) {
        m_current.waiters.push_back(std::move(completion));
        return;
    }
    // Without a kept file, the in-memory picture is given at once, even when a failed render left
    // it null.
    if (!m_current.kept || !m_current.image.isNull()) {
        completion(m_current.image);
        return;
    }
    // Read back on a worker; the destination holds the pixels only while it works.
    base::DispatchQueue::global().async(
        [kept = m_current.kept, completion = std::move(completion)]() mutable {
            auto image = kept->load();
            if (!image) {
                base::Log::warning(kTSNEditorShareControllerLog, image.error().describe());
            }
            // The completion always runs on the main queue, with a null picture when the read
            // failed.
            base::DispatchQueue::main().async(
                [completion = std::move(completion),
                 picture = image ? std::move(*image) : gfx::Image{}]() mutable {
                    completion(std::move(picture));
                });
        });
}

void TSNEditorShareController::shareToolDidBeginSharing(TSNShareToolView&) {
    // compositeDidRender reads m_sharing to decide whether a finished composite is kept or
    // dropped.
    m_sharing = true;
    if (const auto host = m_host.lock()) {
        host->setEditingChromeHidden(true);
    }
    // Each start of sharing is a new Send: a fresh composite and a queued save.
    saveImageToPhotoLibrary();
    std::weak_ptr<TSNShareEditorHost> weakHost = m_host;
    // The drawable elements are reported after kElementsReportDelay, and only if the host still
    // exists.
    base::DispatchQueue::main().after(kElementsReportDelay, [weakHost] {
        if (const auto host = weakHost.lock()) {
            host->reportDrawableElementsState();
        }
    });
}

void TSNEditorShareController::shareToolDidEndSharing(TSNShareToolView& tool) {
    m_sharing = false;
    // With the panel closed no destination can ask for this Send's picture (the next panel comes
    // with a new Send): the full-size composite is let go, unless a destination still waits.
    if (m_current.waiters.empty()) {
        m_current = SendComposite{};
    }
    // The editing chrome stays hidden while the preview button is still selected.
    if (const auto host = m_host.lock()) {
        host->setEditingChromeHidden(tool.previewButtonSelected());
    }
}

void TSNEditorShareController::shareToolDidTogglePreviewButton(TSNShareToolView& tool) {
    if (const auto host = m_host.lock()) {
        host->setEditingChromeHidden(tool.previewButtonSelected());
    }
    // Only selecting preview sends the rate-review event; deselecting sends nothing.
    if (tool.previewButtonSelected()) {
        tsn_showRateReviewEvent(kPreviewOnEvent);
    }
}

void TSNEditorShareController::panelEditorWillTakeWidth(TSNShareToolView& tool, double width) {
    // The buttons hide once the editor's width reaches the tool's horizontal middle: for a tool
    // frame from x 0 to 800 (midX 400), width 400 hides them and 399 shows them.
    tool.setButtonsHidden(width >= tool.frame().midX());
}

bool TSNEditorShareController::dismissActivitySheetForSizeTransition(
    const std::shared_ptr<kit::ViewController>& editor) {
    // Acts only on the tablet check and only when the editor presents an activity sheet of this
    // kit's type; true tells the caller the sheet was dismissed without animation.
    if (!editor || !vxr_isIPad()) {
        return false;
    }
    if (!std::dynamic_pointer_cast<VXRActivityViewController>(editor->presentedViewController())) {
        return false;
    }
    editor->dismissViewController(false);
    return true;
}

void TSNEditorShareController::saveImageToPhotoLibrary() {
    const auto host = m_host.lock();
    if (!host) {
        return;
    }
    // Preset usage is logged once per Send, when the host has a pattern source.
    if (const auto pattern = host->patternSource()) {
        TSNStats::logPresetUsageWithPreset(*pattern);
    }
    // Each Send gets the next id; compositeDidRender and keepCurrentPicture compare against it to
    // drop results that belong to older Sends.
    const std::uint64_t id = ++m_lastSendId;
    // Destinations still waiting for an older Send's picture get the newer one.
    auto waiters = std::move(m_current.waiters);
    m_current = SendComposite{};
    m_current.id = id;
    m_current.waiters = std::move(waiters);
    // Every Send is queued for saving, whether or not a panel is open.
    m_pending.push_back(id);

    std::weak_ptr<TSNEditorShareController> weakSelf = weak_from_this();
    // The render callback may run on any thread; its result is moved to the main queue and dropped
    // if the controller is gone.
    host->renderComposite([weakSelf, id](gfx::Image image) {
        base::DispatchQueue::main().async([weakSelf, id, image = std::move(image)]() mutable {
            if (const auto self = weakSelf.lock()) {
                self->compositeDidRender(id, std::move(image));
            }
        });
    });
}

void TSNEditorShareController::compositeDidRender(std::uint64_t id, gfx::Image image) {
    // Only the current Send updates m_current and its waiters; an older Send's render is still
    // saved below.
    if (m_current.id == id) {
        m_current.ready = true;
        m_current.image = image;
        // Waiters are moved out before they are called, so one that starts a new Send or asks
        // again does not change the list being walked.
        auto waiters = std::move(m_current.waiters);
        m_current.waiters.clear();
        for (auto& waiter : waiters) {
            waiter(image);
        }
        // With no panel open, nobody else can ask for the composite, so it is dropped at once;
        // during sharing, a non-null picture is moved into a kept file.
        if (!m_sharing) {
            m_current = SendComposite{};
        } else if (!image.isNull()) {
            keepCurrentPicture();
        }
    }
    // Stored by id for saveNext, which takes Sends strictly in queue order.
    m_rendered[id] = std::move(image);
    saveNext();
}

void TSNEditorShareController::keepCurrentPicture() {
    std::weak_ptr<TSNEditorShareController> weakSelf = weak_from_this();
    // The worker gets its own handle to the picture and the folder; the main-queue state is
    // checked again when it returns.
    base::DispatchQueue::global().async([weakSelf, id = m_current.id, image = m_current.image,
                                         folder = m_keptPictureFolder]() mutable {
        auto kept = TSNKeptPicture::make(image, folder);
        // This worker's handle goes before the hop, so that the pixels can go with the last one.
        image = gfx::Image{};
        base::DispatchQueue::main().async([weakSelf, id, kept = std::move(kept)]() mutable {
            const auto self = weakSelf.lock();
            if (!self || self->m_current.id != id || !self->m_current.ready) {
                return; // closed, or a newer Send
            }
            // A failed keep leaves the picture in memory, so shareToolImageToShare goes on
            // returning it directly.
            if (!kept) {
                base::Log::warning(kTSNEditorShareControllerLog,
                                   "the picture stays in memory: " + kept.error().describe());
                return;
            }
            // Once the picture is kept, the in-memory one is released, and later requests read the
            // file back.
            self->m_current.kept = std::move(*kept);
            self->m_current.image = gfx::Image{};
        });
    });
}

void TSNEditorShareController::saveNext() {
    // One save at a time: finishSave clears m_saving and calls back in here.
    if (m_saving || m_pending.empty()) {
        return;
    }
    const auto id = m_pending.front();
    const auto rendered = m_rendered.find(id);
    if (rendered == m_rendered.end()) {
        return; // its picture is still being made; saves keep the order of the Sends
    }
    m_pending.pop_front();
    // The rendered picture leaves m_rendered here, so each picture is saved at most once.
    gfx::Image image = std::move(rendered->second);
    m_rendered.erase(rendered);
    m_saving = true;

    // A failed render still ends its turn, so later Sends get saved.
    if (image.isNull()) {
        base::Log::warning(kTSNEditorShareControllerLog, "the picture could not be made");
        showNotSavedAlert("The picture could not be made.");
        finishSave(id);
        return;
    }
    // The sample costs 576 reads; the full digest is computed only when the sample equals the last
    // saved one.
    std::string sample = pixelSample(image);
    if (m_lastSavedSample.empty() || sample != m_lastSavedSample) {
        // Changed for sure: the save does not wait for the digest.
        writeImage(id, image, std::move(sample), {});
        return;
    }
    std::weak_ptr<TSNEditorShareController> weakSelf = weak_from_this();
    // The last digest is copied now; the main-queue comparison uses this copy, not a value set
    // later.
    const auto lastDigest = m_lastSavedDigest;
    base::DispatchQueue::global().async(
        [weakSelf, id, image, lastDigest, sample = std::move(sample)]() mutable {
            auto digest = pixelDigest(image);
            base::DispatchQueue::main().async([weakSelf, id, image, lastDigest,
                                               sample = std::move(sample),
                                               digest = std::move(digest)]() mutable {
                const auto self = weakSelf.lock();
                if (!self) {
                    return;
                }
                // Same digest: nothing is saved, no toast is shown, and the turn ends.
                if (digest == lastDigest) {
                    base::Log::info(kTSNEditorShareControllerLog,
                                    "same picture as the last saved one: not saved again");
                    self->finishSave(id);
                    return;
                }
                self->writeImage(id, image, std::move(sample), std::move(digest));
            });
        });
}

void TSNEditorShareController::writeImage(std::uint64_t id, const gfx::Image& image,
                                          std::string sample, std::string digest) {
    // The save and, when it is still missing, the digest run side by side; the next save starts
    // once both are done, so that it compares with this one.
    struct Pending {
        // saved marks success, and written marks that one of the saver's callbacks has run; both
        // are needed because a failure is written but not saved.
        bool saved = false;
        bool written = false;
        bool digested = false;
        std::string sample;
        std::string digest;
        std::filesystem::path file;
    };
    auto pending = std::make_shared<Pending>();
    pending->sample = std::move(sample);
    pending->digest = std::move(digest);
    // A digest already made in saveNext is reused; an empty one means it still has to be computed.
    pending->digested = !pending->digest.empty();
    std::weak_ptr<TSNEditorShareController> weakSelf = weak_from_this();
    // Called after each of the two parts; only a call that finds both done goes on to finishSave.
    auto settle = [weakSelf, id, pending] {
        const auto self = weakSelf.lock();
        if (!self || !pending->written || !pending->digested) {
            return;
        }
        // Only a successful save becomes the new comparison base; after a failure, the next Send
        // is compared with the older saved picture.
        if (pending->saved) {
            self->m_lastSavedDigest = pending->digest;
            self->m_lastSavedSample = pending->sample;
            TSNLastSavedPicture::remember(pending->sample, pending->digest, pending->file);
        }
        self->finishSave(id);
    };
    // The digest worker holds its own copies of image and pending; settle holds the controller
    // only weakly.
    if (!pending->digested) {
        base::DispatchQueue::global().async([image, pending, settle] {
            auto made = pixelDigest(image);
            base::DispatchQueue::main().async([pending, settle, made = std::move(made)] {
                pending->digest = made;
                pending->digested = true;
                settle();
            });
        });
    }
    // Three outcomes: saved to a file, no photo access, or failure with a reason; each one marks
    // written and calls settle.
    m_saver->saveImageToGalleryWithFile(
        image,
        [weakSelf, pending, settle](const std::filesystem::path& file) {
            pending->saved = true;
            pending->file = file;
            pending->written = true;
            if (const auto me = weakSelf.lock()) {
                if (const auto host = me->m_host.lock()) {
                    // The success toast appears only when both the controller and the host still
                    // exist.
                    host->showSuccessToast();
                }
            }
            settle();
        },
        [weakSelf, pending, settle] {
            pending->written = true;
            if (const auto me = weakSelf.lock()) {
                me->showPhotoAccessAlert();
            }
            settle();
        },
        [weakSelf, pending, settle](const std::string& reason) {
            pending->written = true;
            if (const auto me = weakSelf.lock()) {
                me->showNotSavedAlert(reason);
            }
            settle();
        });
}

// The id is not used; clearing m_saving and trying the next queued Send is all a finished turn
// needs.
void TSNEditorShareController::finishSave(std::uint64_t) {
    m_saving = false;
    saveNext();
}

void TSNEditorShareController::showPhotoAccessAlert() {
    TSNNoAccessAlertView::showPausingMessages(TSNNoAccessAlertView::PhotoAccess);
}

void TSNEditorShareController::showNotSavedAlert(const std::string& reason) {
    auto alert = VXRAlert::make();
    alert->setTitle("Picture not saved");
    // The reason sits between two fixed sentences; for example, saveNext passes "The picture could
    // not be made."
    alert->setMessage("The picture was not saved to your library. " + reason +
                      " You can still share it.");
    alert->setCancelButton(VXRAlertButton::alertButtonWithTitle("Ok"));
    alert->show();
}
