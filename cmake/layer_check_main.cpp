// The program of a layer check: it does nothing. What matters is that it
// links, with one module library taken whole and only the floors below it.
int main() { return 0; }
