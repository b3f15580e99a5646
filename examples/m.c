/* m.c: a C program to examine in qv-dbg, which does not run its code. */
int total;
int add(int a, int b)
{
  return a + b;
}

int table[4] = { 3, 5, 7, 11 };
struct point { int x, y; } origin = { -1, 2 };
struct point *there = &origin;

int main(void)
{
  for (int i = 0; i < 4; i++)
    total = add(total, table[i]);
  return total + there->y;
}
