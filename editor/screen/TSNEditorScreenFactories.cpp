/*
 * Holds the single shared set of factory entries for the editor screen.
 */
#include "editor/screen/TSNEditorScreenFactories.h"

TSNEditorScreenFactories& TSNEditorScreenFactories::shared() {
    // A function-local static, built on the first call; the language makes that first construction
    // happen once even if several threads call at the same time.
    static TSNEditorScreenFactories factories;
    return factories;
}
