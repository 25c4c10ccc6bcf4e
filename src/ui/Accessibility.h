#pragma once
// What assistive technology is told about the program's own kinds of
// control: link labels (the link role, the page as description, nothing for
// a label nobody can see) and drop-down lists that were given a name (read
// by that name, their entry as value). Installing twice does nothing.
namespace quorlin::ui {

void InstallAccessibility();

} // namespace quorlin::ui
