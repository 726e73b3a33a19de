# The ThreadSanitizer build (preset tsan): the tests of code that runs on several threads, and
# nothing else. Each program takes only the test sources that drive threads, so that the build
# compiles no more of the tree than these need: the pool and dispatch queues, typeset, imaging,
# downloads and the artworks' list pictures, the final picture, the filter thumbnails, the font
# tool, the photo store and its thumbnails, cache writes done later, pictures drawn when ready,
# HTML documents laid out on a worker, Send's kept picture, the banner wall's updates, caches,
# badge and renewed pages, and hand-offs left running.
# Known races inside outside libraries are named in tests/tsan.supp.

tsn_test(tsan_platform_base DEPS platform_base SOURCES
         platform/base/ClockRunLoopTest.cpp platform/base/ConcurrencyDispatchTest.cpp
         platform/base/ConcurrencyOperationQueueTest.cpp platform/base/ConcurrencyParallelTest.cpp
         platform/base/NotificationCenterTest.cpp platform/base/UserDefaultsTest.cpp
         platform/base/ProcessEndTest.cpp platform/base/DeferredWritesTest.cpp)
tsn_test(tsan_platform_typeset DIR platform/typeset DEPS platform_typeset)
tsn_test(tsan_platform_imaging DIR platform/imaging DEPS platform_imaging)
tsn_test(tsan_platform_gfx_image DEPS platform_gfx SOURCES platform/gfx/ImageTest.cpp
         platform/gfx/DownscaleTest.cpp platform/gfx/ImageCodecTest.cpp)
tsn_test(tsan_platform_net DIR platform/net DEPS platform_net PkgConfig::HTTPLIB)
# The photo store: the index is built and refreshed on a worker while the main thread looks.
tsn_test(tsan_platform_photos DEPS platform_sys SOURCES
         platform/sys/PhotoStoreTest.cpp platform/sys/PhotoIndexTest.cpp platform/sys/FolderWatcherTest.cpp
         platform/sys/ThumbnailCacheTest.cpp)
tsn_test(tsan_content_downloads DEPS content PkgConfig::HTTPLIB SOURCES content/ContentListTest.cpp
         content/ContentModelTest.cpp)
tsn_test(tsan_editor_render DEPS editor SOURCES editor/TSNDrawableElementsRenderTest.cpp)
tsn_test(tsan_filter_thumbnails DEPS adjustments SOURCES adjustments/FilterPreviewsTest.cpp)
tsn_test(tsan_font_tool DEPS text SOURCES text/TSNTextToolsTest.cpp text/TSNFontCellTest.cpp)
tsn_test(tsan_named_images DEPS platform_kit SOURCES platform/kit/NamedImageTest.cpp)
# HTML documents are built and painted by a helper process the view's worker talks to; the main
# thread draws the tiles; helpers are started from a thread of their own (and confined, which
# the ThreadSanitizer runtime has to live with too). Its cases mostly wait for helpers, their
# deadlines and restarts (three minutes as one process): they run in three shards.
set(TSN_SHARDS_tsan_html_view 3)
tsn_test(tsan_html_view DEPS platform_kit platform_html_page SOURCES platform/kit/HtmlViewTest.cpp
         platform/kit/HtmlViewHelperTest.cpp platform/kit/HtmlViewSandboxTest.cpp
         platform/kit/HtmlPicturesTest.cpp)
tsn_uses_html_helper(tsan_html_view)
tsn_uses_html_probe(tsan_html_view)
tsn_test(tsan_share_send DEPS share SOURCES
         share/TSNKeptPictureTest.cpp share/TSNShareToolViewTest.cpp)
tsn_test(tsan_messages DEPS promotion PkgConfig::HTTPLIB PkgConfig::ZIP SOURCES
         promotion/messages/NQ3NotecastTest.cpp promotion/messages/TSNNotecastManagerTest.cpp
         promotion/DisplayPictureTest.cpp promotion/messages/NQ3BannerViewTest.cpp
         promotion/wall/KGBannerViewTest.cpp)
# The banner wall: page updates download and write its caches on operation queues, the badge
# is weighed on its own queue and banner pictures are decoded on workers; a renewed banners page
# reads its banners on its own queue while the old carousel fades.
# A cancel aborts a transfer on the network queue; the configuration is written from the
# queues as well as the main thread.
tsn_test(tsan_wall DEPS promotion PkgConfig::HTTPLIB PkgConfig::ZIP SOURCES
         promotion/wall/WallUpdateTest.cpp promotion/wall/WallCacheTest.cpp
         promotion/wall/WallBadgeTest.cpp promotion/wall/WallOperationTest.cpp
         promotion/wall/WallBannerPicturesTest.cpp promotion/wall/WallConfigTest.cpp
         promotion/wall/WallScreenChangesTest.cpp)
tsn_uses_html_helper(tsan_messages)
tsn_uses_html_helper(tsan_wall)
# Hand-offs to outside programs: one left running is drained and reaped by a thread of its own.
tsn_test(tsan_platform_handoff DEPS platform_sys SOURCES platform/sys/DesktopHandoffTest.cpp)

add_custom_target(tsn_thread_tests DEPENDS
  tsan_platform_base tsan_platform_typeset tsan_platform_imaging tsan_platform_gfx_image
  tsan_platform_net tsan_platform_photos tsan_content_downloads tsan_editor_render
  tsan_filter_thumbnails tsan_font_tool tsan_named_images tsan_html_view tsan_messages
  tsan_share_send tsan_wall tsan_platform_handoff)
