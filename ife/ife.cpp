#include "ife.h"

void LoadOverlay(ife_interface&, std::string_view, std::string_view) {}
void DrawOverlay(ife_interface&, float) {}
