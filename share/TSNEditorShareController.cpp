#include "share/TSNEditorShareController.h"

#include "analytics/TSNStats.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/crypto/Digest.h"
#include "platform/gfx/PixelBuffer.h"
#include "promotion/messages/TSNNotecastManager.h"
#include "share/TSNImageGalleryProvider.h"
#include "share/TSNNoAccessAlertView.h"
#include "share/VXRActivityViewController.h"
#include "share/VXRAlert.h"
#include "platform/kit/ViewController.h"
#include "ui/UIDevice+VXRAdditions.h"

#include <cstring>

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
    : m_host(std::move(host)),
      m_saver(saver ? std::move(saver) : TSNImageGalleryProvider::make()) {}

std::string TSNEditorShareController::pixelDigest(const gfx::Image& image) {
    if (image.isNull() || !image.pixels()) {
        return {};
    }
    const auto* pixels = image.pixels();
    std::string header = std::to_string(pixels->width()) + "x" + std::to_string(pixels->height()) +
                         (pixels->isOpaque() ? "o" : "a") +
                         std::to_string(static_cast<int>(image.orientation()));
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    const auto* data = pixels->bytes();
    bytes.insert(bytes.end(), data, data + pixels->byteCount());
    return crypto::sha256Hex(bytes);
}

gfx::Image TSNEditorShareController::shareToolImageToShare(TSNShareToolView&) {
    return m_current.ready ? m_current.image : gfx::Image{};
}

std::shared_ptr<kit::ViewController> TSNEditorShareController::viewControllerToShareFrom() {
    const auto host = m_host.lock();
    return host ? host->viewControllerToShareFrom() : nullptr;
}

void TSNEditorShareController::shareToolRequestImageToShare(
    TSNShareToolView&, std::function<void(gfx::Image)> completion) {
    if (m_current.id == 0) {
        // No Send yet (the panel opens only through Send): render one now.
        saveImageToPhotoLibrary();
    }
    if (m_current.ready) {
        completion(m_current.image);
        return;
    }
    m_current.waiters.push_back(std::move(completion));
}

void TSNEditorShareController::shareToolDidBeginSharing(TSNShareToolView&) {
    if (const auto host = m_host.lock()) {
        host->setEditingChromeHidden(true);
    }
    saveImageToPhotoLibrary();
    std::weak_ptr<TSNShareEditorHost> weakHost = m_host;
    base::DispatchQueue::main().after(kElementsReportDelay, [weakHost] {
        if (const auto host = weakHost.lock()) {
            host->reportDrawableElementsState();
        }
    });
}

void TSNEditorShareController::shareToolDidEndSharing(TSNShareToolView& tool) {
    if (const auto host = m_host.lock()) {
        host->setEditingChromeHidden(tool.previewButtonSelected());
    }
}

void TSNEditorShareController::shareToolDidTogglePreviewButton(TSNShareToolView& tool) {
    if (const auto host = m_host.lock()) {
        host->setEditingChromeHidden(tool.previewButtonSelected());
    }
    if (tool.previewButtonSelected()) {
        TSNNotecastManager::instance().showRateReviewEvent(1);
    }
}

void TSNEditorShareController::panelEditorWillTakeWidth(TSNShareToolView& tool, double width) {
    tool.setButtonsHidden(width >= tool.frame().midX());
}

bool TSNEditorShareController::dismissActivitySheetForSizeTransition(
    const std::shared_ptr<kit::ViewController>& editor) {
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
    if (const auto pattern = host->patternSource()) {
        TSNStats::logPresetUsageWithPreset(*pattern);
    }
    const std::uint64_t id = ++m_lastSendId;
    // Destinations still waiting for an older Send's picture get the newer one.
    auto waiters = std::move(m_current.waiters);
    m_current = SendComposite{};
    m_current.id = id;
    m_current.waiters = std::move(waiters);
    m_pending.push_back(id);

    std::weak_ptr<TSNEditorShareController> weakSelf = weak_from_this();
    host->renderComposite([weakSelf, id](gfx::Image image) {
        base::DispatchQueue::main().async([weakSelf, id, image = std::move(image)]() mutable {
            if (const auto self = weakSelf.lock()) {
                self->compositeDidRender(id, std::move(image));
            }
        });
    });
}

void TSNEditorShareController::compositeDidRender(std::uint64_t id, gfx::Image image) {
    if (m_current.id == id) {
        m_current.ready = true;
        m_current.image = image;
        auto waiters = std::move(m_current.waiters);
        m_current.waiters.clear();
        for (auto& waiter : waiters) {
            waiter(image);
        }
    }
    m_rendered[id] = std::move(image);
    saveNext();
}

void TSNEditorShareController::saveNext() {
    if (m_saving || m_pending.empty()) {
        return;
    }
    const auto id = m_pending.front();
    const auto rendered = m_rendered.find(id);
    if (rendered == m_rendered.end()) {
        return; // its picture is still being made; saves keep the order of the Sends
    }
    m_pending.pop_front();
    gfx::Image image = std::move(rendered->second);
    m_rendered.erase(rendered);
    m_saving = true;

    if (image.isNull()) {
        base::Log::warning(kTSNEditorShareControllerLog, "the picture could not be made");
        showNotSavedAlert("The picture could not be made.");
        finishSave(id);
        return;
    }
    std::weak_ptr<TSNEditorShareController> weakSelf = weak_from_this();
    const auto lastDigest = m_lastSavedDigest;
    base::DispatchQueue::global().async([weakSelf, id, image, lastDigest] {
        auto digest = pixelDigest(image);
        base::DispatchQueue::main().async([weakSelf, id, image, lastDigest,
                                           digest = std::move(digest)] {
            const auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            if (digest == lastDigest) {
                base::Log::info(kTSNEditorShareControllerLog, "same picture as the last saved one: not saved again");
                self->finishSave(id);
                return;
            }
            self->m_saver->saveImageToGallery(
                image,
                [weakSelf, id, digest] {
                    if (const auto me = weakSelf.lock()) {
                        me->m_lastSavedDigest = digest;
                        if (const auto host = me->m_host.lock()) {
                            host->showSuccessToast();
                        }
                        me->finishSave(id);
                    }
                },
                [weakSelf, id] {
                    if (const auto me = weakSelf.lock()) {
                        me->showPhotoAccessAlert();
                        me->finishSave(id);
                    }
                },
                [weakSelf, id](const std::string& reason) {
                    if (const auto me = weakSelf.lock()) {
                        me->showNotSavedAlert(reason);
                        me->finishSave(id);
                    }
                });
        });
    });
}

void TSNEditorShareController::finishSave(std::uint64_t) {
    m_saving = false;
    saveNext();
}

void TSNEditorShareController::showPhotoAccessAlert() {
    TSNNotecastManager::instance().setEnabled(false);
    auto alert = TSNNoAccessAlertView::make(TSNNoAccessAlertView::PhotoAccess);
    alert->setActionCallback([] { TSNNotecastManager::instance().start(); });
    alert->show();
}

void TSNEditorShareController::showNotSavedAlert(const std::string& reason) {
    auto alert = VXRAlert::make();
    alert->setTitle("Picture not saved");
    alert->setMessage("The picture was not saved to your library. " + reason +
                      " You can still share it.");
    alert->setCancelButton(VXRAlertButton::alertButtonWithTitle("Ok"));
    alert->show();
}
