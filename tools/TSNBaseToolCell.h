#pragma once

// The base of the list tools' rows: a clear row whose selected background is the accent colour
// at 60 %.

#include "platform/kit/TableViewCell.h"

#include <string>

class TSNBaseToolCell : public kit::TableViewCell {
public:
    explicit TSNBaseToolCell(std::string reuseIdentifier = {});
};
