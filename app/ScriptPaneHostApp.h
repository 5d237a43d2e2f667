#pragma once
// Makes the application the script panes' host (the Application constructor calls it).
void InstallScriptPaneHost();
