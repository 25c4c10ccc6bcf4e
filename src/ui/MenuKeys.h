#pragma once
// Menus whose mnemonic letters skip unavailable entries. Qt counts every
// entry that carries a letter: when an available entry shares its letter with
// an unavailable one, the letter only moves the highlight between the two and
// opens neither. With this, the letter opens the one available entry that
// has it, as it does when no other entry shares it.
class QMenu;

namespace quorlin::ui {

void SkipUnavailableMnemonics(QMenu* menu);

} // namespace quorlin::ui
