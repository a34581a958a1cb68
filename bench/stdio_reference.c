/* The quick hand-written tool that the post-processor is measured against: for each of the
 * twelve model output files of a project, read every number with fscanf("%lf") until a read
 * fails and print the file's sum. Run it in the model directory; the project name is the first
 * argument (default "sh"). */
#include <stdio.h>

int main(int argc, char** argv) {
  static const char* const suffixes[] = {".GW.txt",      ".unsat.txt",   ".et0.txt",
                                         ".et1.txt",     ".et2.txt",     ".Rech.txt",
                                         ".rivFlx1.txt", ".rivFlx2.txt", ".rivFlx3.txt",
                                         ".rivFlx4.txt", ".rivFlx5.txt", ".rivFlx6.txt"};
  const char* project = argc > 1 ? argv[1] : "sh";
  for (int i = 0; i < 12; ++i) {
    char name[4096];
    snprintf(name, sizeof name, "%s%s", project, suffixes[i]);
    FILE* f = fopen(name, "r");
    if (f == NULL) {
      fprintf(stderr, "%s: cannot open\n", name);
      return 1;
    }
    double sum = 0.0;
    double v;
    while (fscanf(f, "%lf", &v) == 1)
      sum += v;
    fclose(f);
    printf("%s\t%f\n", name, sum);
  }
  return 0;
}
