// Nothing of its own: what this program exports is what the sanitizer runtime adds to every
// program.
int main() { return 0; }
