// The user defaults file: whatever it holds, opening it gives a usable store, and what the
// store writes reads back the same.

#include "fuzz/FuzzSupport.h"
#include "fuzz/TempFile.h"
#include "platform/base/Json.h"
#include "platform/base/UserDefaults.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::quietLog();
    const auto path = fuzzsupport::writeScratchFile("defaults.json", {data, size});
    // Compared in their JSON form, where a NaN equals itself.
    const auto text = [](const base::Value::Dictionary& values) {
        return base::Json::dump(base::Value(values).toJson());
    };
    std::string before;
    {
        base::UserDefaults defaults(path);
        for (const auto& [key, value] : defaults.dictionaryRepresentation()) {
            (void)defaults.boolForKey(key);
            (void)defaults.integerForKey(key);
            (void)defaults.doubleForKey(key);
            (void)defaults.stringForKey(key);
            (void)defaults.stringArrayForKey(key);
            (void)defaults.dateForKey(key);
        }
        defaults.setString("fuzz", "fuzz-marker");
        FUZZ_CHECK(defaults.synchronize());
        before = text(defaults.dictionaryRepresentation());
    }
    base::UserDefaults reopened(path);
    FUZZ_CHECK(text(reopened.dictionaryRepresentation()) == before);
    return 0;
}
