// A GUI-free dashboard header reaching up into the shell: the layer check must refuse it.
#include "app/main_window.h"
