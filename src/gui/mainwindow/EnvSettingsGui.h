#pragma once

// Shows the settings store's notices through showMessageBox (warning, no parent).
// Call once after the application object exists, before the first settings access.
void installEnvSettingsMessages();
