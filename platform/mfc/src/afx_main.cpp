// The program entry of an MFC program: its one CWinApp object runs.
#include <afxwin.h>

int main(int argc, char** argv) {
  return AfxWinMain(argc, argv);
}
