#pragma once

// Cell reuse shared by the table and collection views: the cell classes registered by reuse
// identifier, the cells queued for reuse, lookups in the map of the cells on screen and the
// highlight of the pressed one.

#include "platform/kit/IndexPath.h"
#include "platform/kit/ReusableCell.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {

template <typename Cell> class CellReusePool {
public:
    using Factory = std::function<std::shared_ptr<Cell>()>;

    /// Registers the factory for `identifier` (a null factory removes the registration).
    void registerFactory(const std::string& identifier, Factory factory) {
        if (factory) {
            m_factories[identifier] = std::move(factory);
        } else {
            m_factories.erase(identifier);
        }
    }

    /// The last cell queued under `identifier` (prepared for reuse), else a new one from the
    /// registered factory (given the identifier when it has none); null when there is no
    /// factory or it gives no cell.
    std::shared_ptr<Cell> dequeue(const std::string& identifier) {
        auto& queue = m_queues[identifier];
        if (!queue.empty()) {
            auto cell = queue.back();
            queue.pop_back();
            cell->prepareForReuse();
            return cell;
        }
        const auto factory = m_factories.find(identifier);
        if (factory == m_factories.end()) {
            return nullptr;
        }
        auto cell = factory->second();
        if (cell && cell->ReusableCell::m_reuseIdentifier.empty()) {
            cell->ReusableCell::m_reuseIdentifier = identifier;
        }
        return cell;
    }

    /// Takes the cell out of its superview and queues it for reuse when it has an identifier.
    void enqueue(const std::shared_ptr<Cell>& cell) {
        cell->removeFromSuperview();
        if (!cell->reuseIdentifier().empty()) {
            m_queues[cell->reuseIdentifier()].push_back(cell);
        }
    }

private:
    std::map<std::string, Factory> m_factories;
    std::map<std::string, std::vector<std::shared_ptr<Cell>>> m_queues;
};

template <typename Cell> using VisibleCells = std::map<IndexPath, std::shared_ptr<Cell>>;

/// The cells on screen in index path order.
template <typename Cell>
std::vector<std::shared_ptr<Cell>> cellsOf(const VisibleCells<Cell>& cells) {
    std::vector<std::shared_ptr<Cell>> result;
    for (const auto& [path, cell] : cells) {
        result.push_back(cell);
    }
    return result;
}

/// Their index paths in order.
template <typename Cell> std::vector<IndexPath> indexPathsOf(const VisibleCells<Cell>& cells) {
    std::vector<IndexPath> paths;
    for (const auto& [path, cell] : cells) {
        paths.push_back(path);
    }
    return paths;
}

/// The cell at `indexPath`; null when that item has none on screen.
template <typename Cell>
std::shared_ptr<Cell> cellAt(const VisibleCells<Cell>& cells, const IndexPath& indexPath) {
    const auto found = cells.find(indexPath);
    return found == cells.end() ? nullptr : found->second;
}

/// Where `cell` is shown; nullopt when it is not on screen.
template <typename Cell>
std::optional<IndexPath> indexPathOf(const VisibleCells<Cell>& cells, const Cell& cell) {
    for (const auto& [path, visible] : cells) {
        if (visible.get() == &cell) {
            return path;
        }
    }
    return std::nullopt;
}

/// Moves the press (the highlighted item) to `to`: the cell of the item pressed so far loses
/// its highlight, then the cell at `to` gets it (either may have no cell on screen).
template <typename Cell>
void movePress(const VisibleCells<Cell>& cells, std::optional<IndexPath>& pressed,
               const std::optional<IndexPath>& to) {
    if (pressed == to) {
        return;
    }
    if (pressed) {
        if (const auto cell = cellAt(cells, *pressed)) {
            cell->setHighlighted(false);
        }
    }
    pressed = to;
    if (pressed) {
        if (const auto cell = cellAt(cells, *pressed)) {
            cell->setHighlighted(true);
        }
    }
}

} // namespace kit
