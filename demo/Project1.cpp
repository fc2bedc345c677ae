// The demo program: one window showing a blurred picture. It takes no command line.
#include <cstdio>
#include <exception>

#include "Application.h"
#include "Unit1.h"

using namespace effects;

int main() {
    try {
        Application->Initialize();
        Application->MainFormOnTaskBar(true);
        Application->CreateForm(Form1);
        Application->Run();
    } catch (const std::exception& E) {
        std::fprintf(stderr, "%s\n", E.what());
        return 1;
    }
    return 0;
}
