#pragma once

#include <string>

/// The localized default text of a new text element, "Double Tap\nto Edit Text" (two lines).
/// The editor and the text input compare an element's text with it to recognise an element
/// whose text was never set.
std::string TSNDefaultElementText();
